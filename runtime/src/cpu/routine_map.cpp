/*
 * Maps guest addresses to routines, by an open-addressed hash table for entries and a sorted list
 * of address runs for continuations. Adding a table first empties the cache of recent targets,
 * then inserts its rows and sorts the continuations again, which find_continuation's binary search
 * needs. In the hash table a null routine marks an empty slot, and the low load ensures that each
 * probe sequence meets one.
 */
#include "cpu/routine_map.h"

#include <algorithm>
#include <bit>

void RoutineMap::forget_recent() {
    for (std::size_t i = 0; i < RECENT; ++i) {
        // Each slot gets an address that belongs to a different slot, so an emptied slot can't
        // match an address looked up in it.
        uint32_t a = 0xFFFFFFFFu;
        while (recent_index(a) == i) --a;
        recent_addresses_[i] = a;
        recent_routines_[i] = nullptr;
    }
}

void RoutineMap::add(const RoutineTable& table) {
    // A new row may replace a routine that the cache still holds, so the cache goes first.
    forget_recent();
    rows_.reserve(rows_.size() + table.count);
    for (const RoutineEntry& row : table) rows_.insert(row.address, row.routine, row.inner);
    for (std::size_t i = 0; i < table.continuation_count; ++i) {
        const Continuations& k = table.continuations[i];
        // An empty run has no first address to sort by.
        if (k.count == 0) continue;
        continuations_.push_back(k);
        widest_ = std::max(widest_, k.addresses[k.count - 1] - k.addresses[0]);
    }
    std::sort(continuations_.begin(), continuations_.end(),
              [](const Continuations& a, const Continuations& b) { return a.addresses[0] < b.addresses[0]; });
}

// The routines whose first continuation lies at most the widest span below
// the address are the ones that may hold it (bodies may interleave).
GuestRoutine RoutineMap::find_continuation(uint32_t address, uint32_t& index) const {
    auto end = std::upper_bound(continuations_.begin(), continuations_.end(), address,
                                [](uint32_t a, const Continuations& k) { return a < k.addresses[0]; });
    for (auto it = end; it != continuations_.begin();) {
        --it;
        // Runs further back start lower still, so none of them can reach the address either.
        if (address - it->addresses[0] > widest_) break;
        const uint32_t* at = std::lower_bound(it->addresses, it->addresses + it->count, address);
        if (at != it->addresses + it->count && *at == address) {
            index = static_cast<uint32_t>(at - it->addresses);
            return it->routine;
        }
    }
    return nullptr;
}

const RoutineMap::Table::Slot* RoutineMap::Table::slot_after(uint32_t address, std::size_t i) const {
    // The caller has already compared slot i; the search goes on from the next one and ends at an
    // empty slot.
    for (const Slot* s = &slots_[i]; s->routine != nullptr;) {
        i = (i + 1) & mask_;
        s = &slots_[i];
        if (s->address == address) return s;
    }
    return nullptr;
}

void RoutineMap::Table::rebuild(std::size_t capacity) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(capacity, Slot{});
    // The capacity must be a power of two for the mask to work: 16 gives mask 15 and shift 28.
    mask_ = capacity - 1;
    shift_ = 32 - static_cast<unsigned>(std::countr_zero(capacity));
    size_ = 0;
    for (const Slot& s : old)
        if (s.routine != nullptr) insert(s.address, s.routine, s.inner);
}

void RoutineMap::Table::reserve(std::size_t count) {
    // Keep the load at or below one quarter: at one half the clusters of
    // linear probing grow long enough on a program's rows (addresses mostly
    // 16 apart) that hot targets of computed calls sit tens of slots past
    // their first probe.
    std::size_t capacity = std::bit_ceil(count * 4 + 2);
    // The table only grows. A count of 100 asks for 402 slots and gets 512.
    if (capacity < 16) capacity = 16;
    if (capacity > slots_.size()) rebuild(capacity);
}

GuestInner RoutineMap::Table::inner_of(uint32_t address) const {
    const std::size_t i = hash(address);
    const Slot* s = slots_[i].address == address ? &slots_[i] : slot_after(address, i);
    return s != nullptr ? s->inner : nullptr;
}

void RoutineMap::Table::insert(uint32_t address, GuestRoutine routine, GuestInner inner) {
    if (routine == nullptr) return;
    // Growth comes before the probe, since a rebuild moves the slots. With 16 slots the fifth row
    // makes 20 > 16, and the table grows to 32.
    if ((size_ + 1) * 4 > slots_.size()) reserve(size_ + 1);
    std::size_t i = hash(address);
    for (;;) {
        Slot& s = slots_[i];
        if (s.routine == nullptr) {
            s = Slot{address, routine, inner};
            ++size_;
            return;
        }
        // An address added again takes the newer routine, and the size stays the same.
        if (s.address == address) {
            s.routine = routine;
            s.inner = inner;
            return;
        }
        i = (i + 1) & mask_;
    }
}

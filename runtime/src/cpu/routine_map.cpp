#include "cpu/routine_map.h"

#include <bit>

void RoutineMap::add(const RoutineTable& table) {
    rows_.reserve(rows_.size() + table.count);
    for (const RoutineEntry& row : table) rows_.insert(row.address, row.routine);
    if (table.continuation_count != 0) continuations_.reserve(continuations_.size() + table.continuation_count);
    for (std::size_t i = 0; i < table.continuation_count; ++i)
        continuations_.insert(table.continuations[i].address, table.continuations[i].routine);
}

void RoutineMap::Table::rebuild(std::size_t capacity) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 32 - static_cast<unsigned>(std::countr_zero(capacity));
    size_ = 0;
    for (const Slot& s : old)
        if (s.routine != nullptr) insert(s.address, s.routine);
}

void RoutineMap::Table::reserve(std::size_t count) {
    // Keep the load at or below one half.
    std::size_t capacity = std::bit_ceil(count * 2 + 2);
    if (capacity < 16) capacity = 16;
    if (capacity > slots_.size()) rebuild(capacity);
}

void RoutineMap::Table::insert(uint32_t address, GuestRoutine routine) {
    if (routine == nullptr) return;
    if ((size_ + 1) * 2 > slots_.size()) reserve(size_ + 1);
    std::size_t i = hash(address);
    for (;;) {
        Slot& s = slots_[i];
        if (s.routine == nullptr) {
            s = Slot{address, routine};
            ++size_;
            return;
        }
        if (s.address == address) {
            s.routine = routine;
            return;
        }
        i = (i + 1) & mask_;
    }
}

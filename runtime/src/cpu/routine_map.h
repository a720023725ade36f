// A read-mostly hash map from guest addresses to routines.  It is filled once
// at start and then consulted by every computed call and jump, so it is a flat
// open-addressing table: one multiplicative hash and, nearly always, one probe.
// Beside its rows it keeps the continuations of the modules: for each routine,
// the addresses after its calls, where it can resume its code.  They are
// looked up only where no row is (a longjmp to the instruction after a setjmp
// call), and don't count as rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GuestContext;
using GuestRoutine = void (*)(GuestContext&);

// What a generated routine's own function gives back: the address its RET
// returned to and ESP after it, in host registers, so that neither goes
// through the context between a routine and the generated code that called
// it.  Its other ways out leave both in the context as well (`next_eip`,
// `esp`).  The System V convention gives a pair of words back in RAX and
// RDX; the Windows one gives back only a single word in a register, so
// there the two halves share one.  ESP comes back zero-extended to 64 bits
// (`guest_return` takes it as 32), so that generated code that holds it 64
// bits wide (as a host address's offset) takes it as it is.
#if defined(_WIN64)
struct GuestReturn {
    uint64_t packed;  // the address in the low half, ESP in the high one
};
constexpr GuestReturn guest_return(uint32_t eip, uint32_t esp) { return GuestReturn{uint64_t(esp) << 32 | eip}; }
constexpr uint32_t return_eip(GuestReturn r) { return static_cast<uint32_t>(r.packed); }
constexpr uint64_t return_esp(GuestReturn r) { return r.packed >> 32; }
#else
struct GuestReturn {
    uint64_t eip;
    uint64_t esp;
};
constexpr GuestReturn guest_return(uint32_t eip, uint32_t esp) { return GuestReturn{eip, esp}; }
constexpr uint32_t return_eip(GuestReturn r) { return static_cast<uint32_t>(r.eip); }
constexpr uint64_t return_esp(GuestReturn r) { return r.esp; }
#endif
// A generated routine's own function takes ESP from its caller (the
// context's may be stale) and gives ESP back in its return.  ESP comes
// zero-extended to 64 bits: the callee then needs no widening of its own
// before it addresses the stack with it.
using GuestInner = GuestReturn (*)(GuestContext&, uint64_t esp);

struct RoutineEntry {
    uint32_t address;
    GuestRoutine routine;
    // A generated routine's own function, which only generated code may
    // call: it keeps none of the host's callee-saved registers, which
    // `routine` saves around it (cmake/GuestModule.cmake), finds the guest
    // memory's base in R15 where GCC built it (`routine` puts it there),
    // takes ESP as its argument and gives its return back rather than in
    // the context.  Null where `routine` is the only one (host code's rows).
    GuestInner inner = nullptr;
};

// A routine that can resume its code after its calls: at `addresses`
// (ascending), the i-th of them when run with `resuming` set and
// `resume_index` i (see GuestContext).
struct Continuations {
    const uint32_t* addresses;
    uint32_t count;
    GuestRoutine routine;
};

// A module's rows and continuations; tables are constant data built into
// each module.
struct RoutineTable {
    const RoutineEntry* rows = nullptr;
    std::size_t count = 0;
    const Continuations* continuations = nullptr;
    std::size_t continuation_count = 0;
    const RoutineEntry* begin() const { return rows; }
    const RoutineEntry* end() const { return rows + count; }
};

class RoutineMap {
public:
    // Makes room for `count` rows without further growth.
    void reserve(std::size_t count) { rows_.reserve(count); }
    // A later insert for an address already present replaces the earlier row.
    void insert(uint32_t address, GuestRoutine routine, GuestInner inner = nullptr) {
        rows_.insert(address, routine, inner);
        forget_recent();
    }
    // The table's rows and its continuations.
    void add(const RoutineTable& table);

    // The targets of computed transfers met lately, with their routines: a
    // direct-mapped cache of the rows at a fixed place in the context, which
    // generated code tests in a few instructions (call_computed); every
    // change of the rows empties it.  Like the rows, only the context's
    // thread reads and writes it.  The address's routine when it has it,
    // else null: handed back by value, so that the caller's transfer to it
    // stays a tail call (a local whose address is taken would keep the
    // caller's frame alive under the sanitizers).  A routine kept is never
    // null, which the hit tells the compiler, so that the caller's test for
    // null on it goes away.  What it holds is a row's `inner`, the function
    // generated code calls: only generated code may call what this hands
    // back.  Host code's rows (without one) are never kept.
    GuestInner recent(uint32_t address) const {
        const std::size_t i = recent_index(address);
        if (recent_addresses_[i] != address) return nullptr;
        const GuestInner routine = recent_routines_[i];
        if (routine == nullptr) __builtin_unreachable();
        return routine;
    }
    // `routine` is not null, and is what generated code calls (inner_of).
    void remember(uint32_t address, GuestInner routine) {
        const std::size_t i = recent_index(address);
        recent_addresses_[i] = address;
        recent_routines_[i] = routine;
    }

    GuestRoutine find(uint32_t address) const { return rows_.find(address); }
    // The function generated code calls for the address's row: its inner
    // one; null when there is no row or the row is host code's.
    GuestInner inner_of(uint32_t address) const { return rows_.inner_of(address); }
    // The routine when the address's first probe meets its row (or a free
    // slot): true, with `routine` set (null for none); false when the full
    // search (find) must decide.
    bool find_first(uint32_t address, GuestRoutine& routine) const { return rows_.find_first(address, routine); }
    // The routine that resumes its code at `address`, with the address's
    // index among its continuations; null when there is none.
    GuestRoutine find_continuation(uint32_t address, uint32_t& index) const;
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }

private:
    static constexpr unsigned RECENT_BITS = 10;
    static constexpr std::size_t RECENT = std::size_t(1) << RECENT_BITS;
    static std::size_t recent_index(uint32_t address) {
        return static_cast<std::size_t>((address * 0x9E3779B1u) >> (32 - RECENT_BITS));
    }
    // Each entry emptied holds an address that doesn't hash to it, which no
    // lookup can match.
    void forget_recent();

    class Table {
    public:
        void reserve(std::size_t count);
        void insert(uint32_t address, GuestRoutine routine, GuestInner inner);
        Table() { rebuild(16); }
        // The slot of the address, or the first free one its probes meet;
        // a free slot's address is 0 and its routine null, so a search for
        // 0 that meets one finds null as it should.
        GuestRoutine find(uint32_t address) const {
            const std::size_t i = hash(address);
            const Slot& s = slots_.data()[i];
            if (s.address == address) [[likely]]
                return s.routine;
            const Slot* after = slot_after(address, i);
            return after != nullptr ? after->routine : nullptr;
        }
        GuestInner inner_of(uint32_t address) const;
        bool find_first(uint32_t address, GuestRoutine& routine) const {
            const Slot& s = slots_.data()[hash(address)];
            routine = s.routine;
            return s.address == address || s.routine == nullptr;
        }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }

    private:
        struct Slot {
            uint32_t address = 0;
            GuestRoutine routine = nullptr;
            GuestInner inner = nullptr;
        };
        // The top bits of a multiplicative hash, as many as the capacity
        // has: always below it.
        std::size_t hash(uint32_t address) const { return static_cast<std::size_t>((address * 0x9E3779B1u) >> shift_); }
        void rebuild(std::size_t capacity);
        // The search from the slot after the i-th, where the first probe
        // met another address (or a free slot): the address's slot, or
        // null when a free one comes first.
        const Slot* slot_after(uint32_t address, std::size_t i) const;

        std::vector<Slot> slots_;
        std::size_t mask_ = 0;
        unsigned shift_ = 32;
        std::size_t size_ = 0;
    };
    Table rows_;
    std::vector<Continuations> continuations_;  // by their first address
    uint32_t widest_ = 0;                       // the largest span of one routine's
    uint32_t recent_addresses_[RECENT];
    GuestInner recent_routines_[RECENT];

public:
    RoutineMap() { forget_recent(); }
};

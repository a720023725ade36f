// A read-mostly hash map from guest addresses to routines.  It is filled once
// at start and then consulted by every computed call and jump, so it is a flat
// open-addressing table: one multiplicative hash and, nearly always, one probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GuestContext;
using GuestRoutine = void (*)(GuestContext&);

class RoutineMap {
public:
    // Makes room for `count` rows without further growth.
    void reserve(std::size_t count);
    // A later insert for an address already present replaces the earlier row.
    void insert(uint32_t address, GuestRoutine routine);

    GuestRoutine find(uint32_t address) const {
        if (slots_.empty()) return nullptr;
        std::size_t i = hash(address);
        for (;;) {
            const Slot& s = slots_[i];
            if (s.routine == nullptr) return nullptr;
            if (s.address == address) return s.routine;
            i = (i + 1) & mask_;
        }
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    struct Slot {
        uint32_t address = 0;
        GuestRoutine routine = nullptr;
    };
    std::size_t hash(uint32_t address) const {
        return static_cast<std::size_t>((address * 0x9E3779B1u) >> shift_) & mask_;
    }
    void rebuild(std::size_t capacity);

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 32;
    std::size_t size_ = 0;
};

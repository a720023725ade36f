// The parts of a split routine: a routine whose translation is too large for
// one host function is cut into parts, each a function of its own, which its
// routine's function runs one after another in a loop.  A part is entered
// with a state that says where and gives back the state for the next part or
// for the way out, so that crossing between parts never deepens the host
// stack (whatever the compiler does with tail calls).
//
// A state: bits 0-23 a number, bits 24-31 the part, bits 32-63 an address.
// Entering a part, the number is PART_BY_ADDRESS (the label is the address),
// PART_RESUME (the code after a call, at the address in next_eip) or one of
// the part's own numbers for the labels other parts, and the routine's
// entries, jump to.  The part PARTS_OUT leaves the routine: number
// PARTS_RETURN returns (a guest return), PARTS_UNWIND returns after a call's
// failed test unless a resume on its way is the routine's (take_resume),
// PARTS_DISPATCH hands the address to call_computed, and PARTS_TAIL + k
// tail-calls the routine's k-th target.
#pragma once

#include <cstdint>

inline constexpr uint32_t PART_BY_ADDRESS = 0;
inline constexpr uint32_t PART_RESUME = 1;
inline constexpr uint32_t PARTS_OUT = 0xFF;
inline constexpr uint32_t PARTS_RETURN = 0;
inline constexpr uint32_t PARTS_DISPATCH = 1;
inline constexpr uint32_t PARTS_UNWIND = 2;
inline constexpr uint32_t PARTS_TAIL = 3;

constexpr uint64_t part_state(uint32_t part, uint32_t number, uint32_t address = 0) {
    return (uint64_t(address) << 32) | (uint64_t(part) << 24) | number;
}
constexpr uint32_t state_part(uint64_t state) { return uint32_t(state >> 24) & 0xFFu; }
constexpr uint32_t state_number(uint64_t state) { return uint32_t(state) & 0xFFFFFFu; }
constexpr uint32_t state_address(uint64_t state) { return uint32_t(state >> 32); }

// The part that holds an address of a split routine, whose labels lie in
// `count` runs of one part each: the i-th run from starts[i] (ascending) to
// the next, in part parts[i].  An address below the first run is the first
// run's.
constexpr uint32_t part_holding(uint32_t address, const uint32_t* starts, const uint8_t* parts, uint32_t count) {
    uint32_t low = 0, high = count;
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (starts[middle] <= address)
            low = middle;
        else
            high = middle;
    }
    return parts[low];
}

// The guest's 4 GiB address space: one host reservation, zero-filled on first
// touch, never moved or released while the process lives (but for tests'
// clear_guest_memory).
//
// The same memory is mapped three times, side by side: the window itself at
// GUEST_MEMORY_BASE, its upper 2 GiB again just below it, and its lower
// 2 GiB (plus a guard) again just above it.  A host offset from the base in
// [-2 GiB, 6 GiB + guard) therefore always lands on the guest byte at that
// offset modulo 4 GiB, which is how the processor wraps a 32-bit address.
// Generated code relies on it: it adds a memory operand's displacement to
// the 32-bit sum of its registers in 64 bits, and a multi-byte access that
// straddles the top of the 4 GiB goes on at guest address 0.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint64_t GUEST_WINDOW_SIZE = 0x100000000ull;
// How far below the base the lower mirror reaches, and how far above the
// window the upper mirror reaches before its guard.
inline constexpr uint64_t GUEST_MIRROR_SIZE = 0x80000000ull;
// Mapped beyond the upper mirror so that the widest access at its last byte
// stays inside the mapping.
inline constexpr uint64_t GUEST_WINDOW_GUARD = 0x10000ull;

// Host address of guest address 0; null until the window is reserved.
extern std::atomic<uint8_t*> GUEST_MEMORY_BASE;

// Reserves the window the first time and gives its base every time.  A failed
// reservation is the fatal error "couldn't reserve the game's memory".
uint8_t* reserve_guest_memory();

// Returns every page of the window to the zero-filled state, through every
// view, reserving it first if need be, and gives its base.  The base may
// have moved (it does on Windows), so whatever held the old one takes it
// again.  For tests that need fresh guest memory in one process.
[[nodiscard]] uint8_t* clear_guest_memory();

// Makes sure that the part of the host range inside the window is backed by
// memory, for a system call that reads or writes it directly: on Windows a
// system call's access doesn't reach the first-touch handler but fails.
// Elsewhere nothing needs doing.  A failure is a fatal error.
void back_guest_range(const void* data, std::size_t length);

// The numbers (address / 64 KiB) of the window's blocks that hold memory
// now: committed blocks on Windows, blocks with a resident page on Linux.
// For tests of the first touch.
std::vector<uint32_t> committed_guest_blocks();

// The length of a host-side range of `length` bytes from guest address
// `address`, cut at the top of the 4 GiB window.
inline uint64_t clamp_guest_range(uint32_t address, uint64_t length) {
    return std::min<uint64_t>(length, GUEST_WINDOW_SIZE - address);
}

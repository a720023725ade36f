// Calls from the runtime into guest code: window and dialog procedures,
// callbacks, DLL entry points, timer callbacks and simulated interrupts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

struct GuestContext;

// EBX, EBP, ESI and EDI, which the runtime keeps for its caller around a
// call into the guest.
struct CalleeSavedRegisters {
    uint32_t ebx, ebp, esi, edi;
    static CalleeSavedRegisters save(const GuestContext& c);
    void restore(GuestContext& c) const;
};

// Pushes the arguments last first and return address 0, runs the guest
// function, reports a return elsewhere, restores EBX, EBP, ESI and EDI and
// gives EAX.  ESP is not restored: a stdcall callee removes its arguments.
uint32_t call_guest(GuestContext& c, uint32_t target, std::span<const uint32_t> arguments);
inline uint32_t call_guest(GuestContext& c, uint32_t target, std::initializer_list<uint32_t> arguments) {
    return call_guest(c, target, std::span<const uint32_t>(arguments.begin(), arguments.size()));
}
// Ends an emulated function that called guest code: ESP goes back to its
// value at the function's entry first, so a callee that removed the wrong
// number of arguments can't move the function's own return.
void hle_return_after_calls(GuestContext& c, uint32_t entry_esp, uint32_t result, unsigned stdcall_args);
// Prints "{target:#x}, called by the runtime, went back to {next_eip:#x}
// instead" when the callee didn't return to address 0.
void warn_wrong_return(const GuestContext& c, uint32_t target);
// Runs module i's DLL entry point once with (module handle, 1, 0).
void call_dll_entry(GuestContext& c, std::size_t module_index);

#include "host/mod/guest_calls.h"

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "sys/fatal.h"

CalleeSavedRegisters CalleeSavedRegisters::save(const GuestContext& c) { return {c.ebx, c.ebp, c.esi, c.edi}; }

void CalleeSavedRegisters::restore(GuestContext& c) const {
    c.ebx = ebx;
    c.ebp = ebp;
    c.esi = esi;
    c.edi = edi;
}

void warn_wrong_return(const GuestContext& c, uint32_t target) {
    if (c.next_eip != 0) fmt::print("{:#x}, called by the runtime, went back to {:#x} instead\n", target, c.next_eip);
}

uint32_t call_guest(GuestContext& c, uint32_t target, std::span<const uint32_t> arguments) {
    const CalleeSavedRegisters kept = CalleeSavedRegisters::save(c);
    for (std::size_t i = arguments.size(); i-- > 0;) guest_push(c, arguments[i]);
    guest_push(c, 0);
    run_guest_call(c, target);
    warn_wrong_return(c, target);
    kept.restore(c);
    return c.eax;
}

void hle_return_after_calls(GuestContext& c, uint32_t entry_esp, uint32_t result, unsigned stdcall_args) {
    c.esp = entry_esp;
    hle_return(c, result, stdcall_args);
}

void call_dll_entry(GuestContext& c, std::size_t module_index) {
    Host& h = *c.host;
    if (module_index >= h.modules.size())
        fatal_error(fmt::format("module {} was to be started, but only {} modules are loaded", module_index,
                                h.modules.size()));
    ModuleInfo& m = h.modules[module_index];
    if (m.initialised) return;
    m.initialised = true;
    if (m.entry == 0) return;
    guest_push(c, 0);  // reserved
    guest_push(c, 1);  // DLL_PROCESS_ATTACH
    guest_push(c, m.base);
    guest_push(c, 0);
    run_guest_call(c, m.entry);
}

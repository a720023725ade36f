#include "host/mod/guest_calls.h"

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "sys/fatal.h"

SavedGuestState SavedGuestState::save(const GuestContext& c) {
    SavedGuestState s{};
    s.regs[0] = c.eax;
    s.regs[1] = c.ecx;
    s.regs[2] = c.edx;
    s.regs[3] = c.ebx;
    s.regs[4] = c.esp;
    s.regs[5] = c.ebp;
    s.regs[6] = c.esi;
    s.regs[7] = c.edi;
    for (int i = 0; i < 8; ++i) s.fpu_st[i] = c.fpu_st[i];
    s.fpu_top = c.fpu_top;
    s.fpu_control = c.fpu_control;
    s.flags[0] = c.cf;
    s.flags[1] = c.zf;
    s.flags[2] = c.sf;
    s.flags[3] = c.of;
    s.flags[4] = c.df;
    for (int i = 0; i < 4; ++i) s.fpu_cc[i] = c.fpu_cc[i];
    s.parity_byte = c.parity_byte;
    return s;
}

void SavedGuestState::restore(GuestContext& c) const {
    c.eax = regs[0];
    c.ecx = regs[1];
    c.edx = regs[2];
    c.ebx = regs[3];
    c.esp = regs[4];
    c.ebp = regs[5];
    c.esi = regs[6];
    c.edi = regs[7];
    for (int i = 0; i < 8; ++i) c.fpu_st[i] = fpu_st[i];
    c.fpu_top = fpu_top;
    c.fpu_control = fpu_control;
    c.cf = flags[0];
    c.zf = flags[1];
    c.sf = flags[2];
    c.of = flags[3];
    c.df = flags[4];
    for (int i = 0; i < 4; ++i) c.fpu_cc[i] = fpu_cc[i];
    c.parity_byte = parity_byte;
}

void warn_wrong_return(const GuestContext& c, uint32_t target) {
    if (c.next_eip != 0) fmt::print("{:#x}, called by the runtime, went back to {:#x} instead\n", target, c.next_eip);
}

uint32_t call_guest(GuestContext& c, uint32_t target, std::span<const uint32_t> arguments) {
    const uint32_t ebx = c.ebx, ebp = c.ebp, esi = c.esi, edi = c.edi;
    for (std::size_t i = arguments.size(); i-- > 0;) guest_push(c, arguments[i]);
    guest_push(c, 0);
    dispatch_guest_call(c, target);
    warn_wrong_return(c, target);
    c.ebx = ebx;
    c.ebp = ebp;
    c.esi = esi;
    c.edi = edi;
    return c.eax;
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
    dispatch_guest_call(c, m.entry);
}

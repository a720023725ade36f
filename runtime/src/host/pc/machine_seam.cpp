// Seam until the DOS and PC machine lands: no port, interrupt service or
// selector table exists yet, so every port is unknown, every interrupt service
// is missing and every selector other than 0 and 0x2B is unknown.  The DOS
// machine replaces this file.
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/pc/machine.h"
#include "sys/fatal.h"

void report_unknown_port(uint16_t port, const char* direction) {
    static std::mutex mutex;
    static std::set<std::pair<uint16_t, std::string>> seen;
    std::lock_guard lock(mutex);
    if (seen.emplace(port, direction).second)
        fmt::print("port {:#x} was {}, and the runtime has nothing there\n", port, direction);
}

uint32_t port_in(GuestContext&, uint16_t port, unsigned size) {
    report_unknown_port(port, "read");
    return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

void port_out(GuestContext&, uint16_t port, unsigned, uint32_t) { report_unknown_port(port, "written"); }

void dos_interrupt(GuestContext& c, uint8_t vector) {
    fatal_error(fmt::format("the runtime doesn't have int {:02x}h with ah={:02x} (ax={:04x}) yet", vector,
                            (c.eax >> 8) & 0xFF, c.eax & 0xFFFF));
}

uint32_t selector_base(GuestContext&, uint16_t selector) {
    if (selector == 0 || selector == 0x2B) return 0;
    static std::mutex mutex;
    static std::set<uint16_t> seen;
    std::lock_guard lock(mutex);
    if (seen.insert(selector).second) fmt::print("unknown selector {:#x}, taken as flat\n", selector);
    return 0;
}

// Without a keyboard controller or a machine tick there is nothing to queue
// or to run.
#include "host/pc/pc.h"

void push_scancode(GuestContext&, uint8_t, bool) {}
void pc_tick(GuestContext&) {}

// What the processor helpers need of the DOS and PC machine: port access,
// software interrupts and the linear base of a selector.
#pragma once

#include <cstdint>

struct GuestContext;

uint32_t port_in(GuestContext& c, uint16_t port, unsigned size);
void port_out(GuestContext& c, uint16_t port, unsigned size, uint32_t value);
void dos_interrupt(GuestContext& c, uint8_t vector);
uint32_t selector_base(GuestContext& c, uint16_t selector);
// Prints "port {:#x} was {}, and the runtime has nothing there" once per port
// and direction.
void report_unknown_port(uint16_t port, const char* direction);

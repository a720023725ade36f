// DIV and IDIV: dividend from EDX:EAX, DX:AX or AX, quotient and remainder
// back into the same registers.  A zero divisor and a quotient that doesn't
// fit its register stop the game, as the processor's divide error would.
#pragma once

#include <cstdint>

#include "cpu/guest_context.h"

void div8(GuestContext& c, uint32_t divisor);
void div16(GuestContext& c, uint32_t divisor);
void div32(GuestContext& c, uint32_t divisor);
void idiv8(GuestContext& c, uint32_t divisor);
void idiv16(GuestContext& c, uint32_t divisor);
void idiv32(GuestContext& c, int32_t divisor);

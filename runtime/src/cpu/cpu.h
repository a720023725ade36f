// Everything generated routines and replacement routines see of the runtime:
// the guest context and memory, the processor, x87 and division helpers, and
// the poll point and the protocol between the parts of a split routine.
#pragma once

#include "cpu/division.h"
#include "cpu/guest_context.h"
#include "cpu/helpers.h"
#include "cpu/parts.h"
#include "cpu/poll.h"
#include "cpu/x87.h"

// The shared replacement routine: EAX = 0, then return.
void return_zero(GuestContext& c);

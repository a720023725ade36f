// Small services of the Host shared by the emulated APIs.
#pragma once

#include "host/mod/host.h"

// Hands the message to DirectInput, then appends it to the message queue.
void post_message(GuestContext& c, const QueuedMessage& message);

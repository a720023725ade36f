#include "host/mod/services.h"

#include "cpu/guest_context.h"
#include "host/dinput/dinput.h"

void post_message(GuestContext& c, const QueuedMessage& message) {
    Host& h = *c.host;
    input_event(*h.dinput, message.message, message.wparam);
    h.message_queue.push_back(message);
}

// Seam until DirectInput lands: no key state is kept and no virtual key has a
// scan code.
#include "host/dinput/dinput.h"

void input_event(DinputState&, uint32_t, uint32_t) {}
std::optional<uint8_t> vk_to_scancode(uint32_t) { return std::nullopt; }

// The Host's DirectInput part: keys and mouse buttons as DirectInput sees them.
#pragma once

#include <cstdint>
#include <optional>

struct DinputState {
    // Filled by DirectInput; until then the part has no state.
};

// Feeds a window-message style event (key down/up with a virtual key, mouse
// buttons, mouse move) into DirectInput's state.
void input_event(DinputState& state, uint32_t message, uint32_t value);
// The set-1 scan code of a virtual key (bit 7 marks an extended key).
std::optional<uint8_t> vk_to_scancode(uint32_t virtual_key);

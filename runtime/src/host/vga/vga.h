// VGA and VESA video: mode, DAC palette, frame buffer and banks.
#pragma once

#include <optional>

#include "host/video/frame.h"

struct GuestContext;

struct VgaState {
    // Filled by the VGA machine; until then the part has no state.
};

// The current VGA or VESA picture as a 640x480 frame; none in text mode.
std::optional<Rgb565Frame> frame_to_rgb565(GuestContext& c);

// The Host's DirectDraw part.
#pragma once

#include <optional>

#include "host/glide/glide.h"

struct GuestContext;

struct DdrawState {
    // Filled by DirectDraw; until then the part has no state.
};

// The GDI frame, or else the primary surface, as RGB888; none when neither
// exists.
std::optional<RgbPicture> ddraw_capture_rgb(GuestContext& c);

// The Host's DirectDraw part.
#pragma once

#include <cstdint>
#include <optional>

#include "host/glide/glide.h"

struct GuestContext;

struct DdrawState {
    // Filled by DirectDraw; until then the part has no state.
};

// The GDI frame (pictures drawn through DrawDibDraw) as RGB888; none while
// nothing was drawn there.
std::optional<RgbPicture> ddraw_gdi_frame_rgb(GuestContext& c);
// The primary surface as RGB888 (8-bit surfaces through the current palette);
// none without a primary surface.
std::optional<RgbPicture> ddraw_primary_rgb(GuestContext& c);
// The 2D frame count: advanced by each Flip and each picture drawn into the
// GDI frame.
uint64_t ddraw_frame_count(GuestContext& c);

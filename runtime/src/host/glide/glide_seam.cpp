// Seam until Glide lands: Glide is never open.
#include "host/glide/glide.h"

std::optional<RgbPicture> glide_capture_rgb(GuestContext&) { return std::nullopt; }

// Seam until DirectDraw lands: there is no GDI frame and no primary surface,
// and no 2D frame is ever counted.
#include "host/ddraw/ddraw.h"

std::optional<RgbPicture> ddraw_gdi_frame_rgb(GuestContext&) { return std::nullopt; }
std::optional<RgbPicture> ddraw_primary_rgb(GuestContext&) { return std::nullopt; }
uint64_t ddraw_frame_count(GuestContext&) { return 0; }

// Seam until DirectDraw lands: there is no GDI frame and no primary surface.
#include "host/ddraw/ddraw.h"

std::optional<RgbPicture> ddraw_capture_rgb(GuestContext&) { return std::nullopt; }

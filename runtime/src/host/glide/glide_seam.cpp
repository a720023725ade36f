// Seam until Glide lands: Glide is never open.
#include "host/glide/glide.h"

std::optional<RgbPicture> glide_capture_rgb(GuestContext&) { return std::nullopt; }
std::optional<GlideFrameStats> glide_frame_stats(GuestContext&) { return std::nullopt; }
void reset_glide_report_totals(GuestContext&) {}
std::optional<GlideFrontBuffer> glide_front_buffer(GuestContext&) { return std::nullopt; }

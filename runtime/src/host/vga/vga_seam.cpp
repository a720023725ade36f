// Seam until VGA lands: there is no picture.
#include "host/vga/vga.h"

std::optional<Rgb565Frame> frame_to_rgb565(GuestContext&) { return std::nullopt; }

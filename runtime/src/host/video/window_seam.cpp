// Seam until the game window lands: no window ever opens, so the only mouse
// buttons are the controller's and there is no mouse to capture.
#include "host/video/window_seam.h"

#include "cpu/guest_context.h"

HostPart<GameWindow> video_open(std::string_view, std::span<const uint8_t>) { return nullptr; }

void capture_mouse(GuestContext&) {}

uint32_t dos_mouse_buttons(GuestContext& c) { return c.host->controller.mouse_buttons & 3; }

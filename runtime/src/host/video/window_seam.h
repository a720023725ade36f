// Seam until the game window lands: what the DOS machine needs of the window.
// The window's own header replaces these declarations.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/mod/host.h"

// Opens the game window; null when there is none (headless, no SDL).
HostPart<GameWindow> video_open(std::string_view title, std::span<const uint8_t> icon);
// The DOS mouse handler takes the mouse for good (relative motion).
void capture_mouse(GuestContext& c);
// The held mouse buttons in INT 33h order: bit 0 left, bit 1 right, bit 2 middle.
uint32_t dos_mouse_buttons(GuestContext& c);

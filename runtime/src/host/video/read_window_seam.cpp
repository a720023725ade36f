// Seam until the OpenGL game window lands: there is no OpenGL window to read
// back.  The window replaces this file with the real read-back.
#include "host/video/capture.h"

std::optional<RgbPicture> read_window_rgb(GameWindow&) { return std::nullopt; }

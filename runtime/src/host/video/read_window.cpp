// What the OpenGL window shows, read back from its back buffer after the last
// picture is drawn there again: bars and overlay included.
#include <algorithm>

#include "host/video/capture.h"
#include "host/video/present.h"
#include "host/video/window.h"

std::optional<RgbPicture> read_window_rgb(GameWindow& window) {
    if (!window.uses_opengl()) return std::nullopt;
    draw_frame_source(window, FrameSource{FrameSource::PREVIOUS}, window.backend == 1);
    int w = 0, h = 0;
    window.sdl.SDL_GetWindowSizeInPixels(window.sdl_window, &w, &h);
    if (w <= 0 || h <= 0) return std::nullopt;
    const GlFunctions& gl = *window.gl;
    RgbPicture picture{unsigned(w), unsigned(h), std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
    // OpenGL reads the bottom row first.
    const size_t row = size_t(w) * 3;
    for (size_t top = 0, bottom = size_t(h) - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(picture.rgb.begin() + std::ptrdiff_t(top * row),
                         picture.rgb.begin() + std::ptrdiff_t((top + 1) * row),
                         picture.rgb.begin() + std::ptrdiff_t(bottom * row));
    return picture;
}

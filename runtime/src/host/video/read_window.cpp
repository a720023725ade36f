// What the game window shows, read back from its back buffer: the last
// picture drawn there again (nothing is shown), bars and overlay included.
// OpenGL reads the whole window; SDL's renderer reads its letterboxed
// picture, which goes between the black bars it draws around it.
#include <algorithm>
#include <cstring>

#include "host/video/capture.h"
#include "host/video/present.h"
#include "host/video/window.h"

namespace {

std::optional<RgbPicture> read_opengl(GameWindow& window) {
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

std::optional<RgbPicture> read_sdl_renderer(GameWindow& window) {
    const WindowSdl& sdl = window.sdl;
    if (!sdl.SDL_RenderReadPixels || !sdl.SDL_ConvertSurface || !sdl.SDL_DestroySurface) return std::nullopt;
    int w = 0, h = 0;
    sdl.SDL_GetWindowSizeInPixels(window.sdl_window, &w, &h);
    if (w <= 0 || h <= 0) return std::nullopt;
    SDL_Surface* read = sdl.SDL_RenderReadPixels(window.sdl_renderer, nullptr);
    if (read == nullptr) return std::nullopt;
    SDL_Surface* rgb = sdl.SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGB24);
    sdl.SDL_DestroySurface(read);
    if (rgb == nullptr) return std::nullopt;
    RgbPicture picture{unsigned(w), unsigned(h), std::vector<uint8_t>(size_t(w) * size_t(h) * 3, 0)};
    // The letterboxed picture, centred as SDL centres it; a part past the
    // window (which SDL doesn't give) is left out.
    const int pw = std::min(rgb->w, w), ph = std::min(rgb->h, h);
    const int x0 = (w - pw) / 2, y0 = (h - ph) / 2;
    for (int y = 0; y < ph; ++y)
        std::memcpy(&picture.rgb[(size_t(y0 + y) * size_t(w) + size_t(x0)) * 3],
                    static_cast<const uint8_t*>(rgb->pixels) + size_t(y) * size_t(rgb->pitch), size_t(pw) * 3);
    sdl.SDL_DestroySurface(rgb);
    return picture;
}

}  // namespace

std::optional<RgbPicture> read_drawn_window_rgb(GameWindow& window) {
    return window.uses_opengl() ? read_opengl(window) : read_sdl_renderer(window);
}

std::optional<RgbPicture> read_window_rgb(GameWindow& window) {
    // A view the window shows is drawn again over the picture: with OpenGL
    // into the overlay, on the SDL renderer into its back buffer.
    if (window.shown_view) window.shown_view(window);
    if (window.uses_opengl()) {
        draw_frame_source(window, FrameSource{FrameSource::PREVIOUS}, window.shown_view || window.backend == 1);
    } else if (!window.shown_view) {
        // The SDL renderer's back buffer holds nothing once presented: the
        // last picture again, as presentation drew it.
        draw_streaming_picture(window);
    }
    return read_drawn_window_rgb(window);
}

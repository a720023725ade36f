// Presentation: the game's picture reaches the window only here, and window
// events are read only here (and in the runtime's own views).  A picture is
// shown when it changed; while Glide is closed it is also shown every
// 16.7 ms once the game has stopped pacing itself for 50 ms, which is how a
// DOS program, which never paces, gets its frames on screen.
#include "host/video/present.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/glide/glide.h"
#include "host/mod/host.h"
#include "host/script/script.h"
#include "host/vga/vga.h"
#include "host/video/window.h"
#include "sys/guest_memory.h"
#include "sys/thread.h"

namespace {

using Milliseconds = std::chrono::duration<float, std::milli>;
constexpr std::chrono::nanoseconds FRAME_PERIOD_60HZ{16'667'000};

float milliseconds(Clock::duration d) { return std::chrono::duration_cast<Milliseconds>(d).count(); }

// The Glide picture, when Glide is open: its frame counter and front buffer.
struct GlideView {
    uint64_t frames = 0;
    GlideFrontBuffer front;
    bool drawn_by_opengl() const { return front.gl_texture != 0; }
};
std::optional<GlideView> glide_view(GuestContext& c) {
    auto front = glide_front_buffer(c);
    if (!front) return std::nullopt;
    auto stats = glide_frame_stats(c);
    return GlideView{stats ? stats->swaps : 0, *front};
}

void present_with_sdl_renderer(GuestContext& c, GameWindow& w, const std::optional<GlideView>& glide,
                               Clock::time_point& start, bool& shown) {
    const void* pixels = nullptr;
    int pitch = 0;
    if (!glide || glide->drawn_by_opengl()) {
        auto picture = present_buffer(c);
        if (!picture) return;
        pixels = picture->first;
        pitch = int(picture->second);
    } else {
        pixels = glide->front.pixels;
        pitch = int(4 * glide->front.width);
    }
    start = Clock::now();
    w.sdl.SDL_UpdateTexture(w.streaming_texture, nullptr, pixels, pitch);
    draw_streaming_picture(w);
    w.sdl.SDL_RenderPresent(w.sdl_renderer);
    shown = true;
}

void present_with_opengl(GuestContext& c, GameWindow& w, const std::optional<GlideView>& glide,
                         Clock::time_point& start, bool& shown) {
    FrameSource source;
    if (!glide) {
        auto picture = present_buffer(c);
        if (!picture) return;
        source = FrameSource{FrameSource::PIXELS, 0, 640, 480, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, picture->first};
    } else if (!glide->drawn_by_opengl()) {
        source = FrameSource{FrameSource::PIXELS, 0,        glide->front.width, glide->front.height,
                             GL_BGRA,             GL_UNSIGNED_BYTE, glide->front.pixels};
    } else {
        source = FrameSource{FrameSource::TEXTURE, glide->front.gl_texture};
    }
    start = Clock::now();
    if (w.stats_overlay) {
        w.sdl.SDL_SetRenderDrawColor(w.sdl_renderer, 0, 0, 0, 0);
        w.sdl.SDL_RenderClear(w.sdl_renderer);
        draw_stats_overlay(w);
    }
    draw_frame_source(w, source, w.stats_overlay);
    w.sdl.SDL_GL_SwapWindow(w.sdl_window);
    shown = true;
}

uint16_t rgb565(const std::array<uint8_t, 3>& rgb) {
    return uint16_t(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
}

}  // namespace

void push_frame_time(std::deque<float>& ring, float ms) {
    if (ring.size() >= FRAME_TIME_CAPACITY) ring.pop_front();
    ring.push_back(ms);
}

void present_frame(GuestContext& c) {
    Host& h = *c.host;
    if (!h.window) return;
    HostPart<GameWindow> window = std::move(h.window);
    SDL_Event event;
    while (window->sdl.SDL_PollEvent(&event)) {
        window_to_logical(*window, event);
        // The handler may call back into the window; it finds it in the Host.
        h.window = std::move(window);
        handle_window_event(c, event);
        window = std::move(h.window);
    }
    GameWindow& w = *window;

    const auto glide = glide_view(c);
    const uint64_t counter = glide ? glide->frames : h.ddraw->frame_count;
    const uint8_t source = glide ? 1 : 0;
    const bool changed = w.last_source == 2 || w.last_source != source || counter != w.last_frame_count;
    const Clock::time_point now = Clock::now();
    bool due = changed;
    if (!glide && now - h.ddraw->last_paced >= std::chrono::milliseconds(50) &&
        now - w.last_present >= FRAME_PERIOD_60HZ) {
        due = true;
        // An unchanged picture shown on time is how an unpaced program's
        // frame rate reaches the overlay.
        if (!changed) push_frame_time(w.frame_times, milliseconds(now - w.last_present));
    }
    if (due) {
        w.last_source = source;
        w.last_frame_count = counter;
        Clock::time_point start{};
        bool shown = false;
        if (w.uses_opengl()) present_with_opengl(c, w, glide, start, shown);
        else present_with_sdl_renderer(c, w, glide, start, shown);
        if (shown) {
            const Clock::time_point end = Clock::now();
            const float elapsed = milliseconds(end - start);
            w.display_ms += (elapsed - w.display_ms) * 0.05f;
            h.present_seconds += std::chrono::duration<double>(end - start).count();
            w.last_present = end;
            ++h.frames_presented;
        }
    }
    h.window = std::move(window);
}

std::optional<std::pair<const uint16_t*, uint32_t>> present_buffer(GuestContext& c) {
    Host& h = *c.host;
    DdrawState& dd = *h.ddraw;
    if (h.machine_tick) {
        auto frame = frame_to_rgb565(c);
        if (!frame) return std::nullopt;
        dd.present_buffer.assign(frame->pixels.begin(), frame->pixels.end());
        return std::pair{dd.present_buffer.data(), uint32_t(FRAME_WIDTH * 2)};
    }
    if (dd.gdi_frame) return std::pair{dd.gdi_frame->pixels.data(), uint32_t(FRAME_WIDTH * 2)};
    auto found = dd.surfaces.find(dd.primary);
    if (dd.primary == 0 || found == dd.surfaces.end()) return std::nullopt;
    const SurfaceInfo& s = found->second;
    const uint64_t stride = uint64_t(s.width) * s.bytes_per_pixel;
    // A 640x480 16-bit surface is shown straight from guest memory; any
    // other is copied into a 640x480 picture, the part outside it black and
    // nothing read past the end of the game's memory.
    if (s.bytes_per_pixel == 2 && s.width == FRAME_WIDTH && s.height == FRAME_HEIGHT &&
        clamp_guest_range(s.memory, stride * s.height) == stride * s.height)
        return std::pair{reinterpret_cast<const uint16_t*>(guest_ptr(c, s.memory)), uint32_t(stride)};
    std::array<uint16_t, 256> colours{};
    if (s.bytes_per_pixel == 1) {
        auto palette = palette_rgb(dd);
        for (unsigned i = 0; i < 256; ++i) colours[i] = rgb565(palette[i]);
    }
    dd.present_buffer.assign(size_t(FRAME_WIDTH) * FRAME_HEIGHT, 0);
    const uint32_t rows = std::min<uint32_t>(s.height, FRAME_HEIGHT);
    const uint32_t columns = std::min<uint32_t>(s.width, FRAME_WIDTH);
    for (uint32_t y = 0; y < rows; ++y) {
        const uint64_t row_start = uint64_t(s.memory) + y * stride;
        if (row_start >= GUEST_WINDOW_SIZE) break;
        const uint64_t available = clamp_guest_range(uint32_t(row_start), uint64_t(columns) * s.bytes_per_pixel);
        const uint32_t n = uint32_t(available / s.bytes_per_pixel);
        const uint8_t* row = guest_ptr(c, uint32_t(row_start));
        uint16_t* out = dd.present_buffer.data() + size_t(y) * FRAME_WIDTH;
        if (s.bytes_per_pixel == 1)
            for (uint32_t x = 0; x < n; ++x) out[x] = colours[row[x]];
        else
            std::memcpy(out, row, size_t(n) * 2);
    }
    return std::pair{dd.present_buffer.data(), uint32_t(FRAME_WIDTH * 2)};
}

double pace_frame(GuestContext& c) {
    Host& h = *c.host;
    DdrawState& dd = *h.ddraw;
    const GameWindow* w = h.window.get();
    const Clock::duration refresh = w ? display_refresh_period(*w) : Clock::duration(FRAME_PERIOD_60HZ);
    const bool vsync = w ? w->vsync : false;
    const Clock::time_point base = w ? w->last_present : dd.last_paced;
    const Clock::time_point now = Clock::now();
    Clock::duration period = refresh;
    if (h.frame_period && now - h.frame_period->second < std::chrono::milliseconds(250)) period = h.frame_period->first;
    h.frame_shown = true;

    Clock::time_point target;
    if (vsync) {
        // Aim half a period past the last presentation, so the swap that
        // follows waits for the next vertical blank rather than the one after.
        const Clock::time_point first = period < refresh / 2 ? base : base + (period - refresh / 2);
        const auto step = std::chrono::duration<float>(std::chrono::duration<float>(period).count() * 0.9f);
        const Clock::time_point second = dd.pacing_target + std::chrono::duration_cast<Clock::duration>(step);
        target = std::max(first, second);
    } else {
        target = dd.last_paced + period;
    }
    if (now < target) {
        const Clock::time_point before = Clock::now();
        sleep_until_time(target);
        h.idle_seconds += std::chrono::duration<double>(Clock::now() - before).count();
    }
    dd.pacing_target = target;
    const Clock::time_point after = Clock::now();
    const Clock::duration frame = after - dd.last_paced;
    dd.last_paced = after;
    const float ms = milliseconds(frame);
    if (c.import_trace_filter && *c.import_trace_filter == "frames") fmt::print("frame took {:.1f} ms\n", ms);
    if (!h.script->steps.empty() && h.script_frame_times.size() <= 65535) h.script_frame_times.push_back(ms);
    if (h.window) push_frame_time(h.window->frame_times, ms);
    return std::chrono::duration<double>(frame).count();
}

void draw_streaming_picture(GameWindow& w) {
    w.sdl.SDL_SetRenderDrawColor(w.sdl_renderer, 0, 0, 0, 255);
    w.sdl.SDL_RenderClear(w.sdl_renderer);
    if (w.streaming_texture) w.sdl.SDL_RenderTexture(w.sdl_renderer, w.streaming_texture, nullptr, nullptr);
    if (w.stats_overlay) draw_stats_overlay(w);
}

void draw_frame_source(GameWindow& w, const FrameSource& source, bool overlay) {
    if (!w.uses_opengl()) return;
    const GlFunctions& gl = *w.gl;
    w.backend = overlay ? 1 : 0;
    GLuint id = 0;
    switch (source.kind) {
    case FrameSource::TEXTURE: id = source.texture; break;
    case FrameSource::PIXELS:
        gl.glBindTexture(GL_TEXTURE_2D, w.picture_texture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, GLsizei(source.width), GLsizei(source.height), 0, source.format,
                        source.type, source.pixels);
        id = w.picture_texture;
        break;
    case FrameSource::PREVIOUS: id = w.shown_texture; break;
    }
    w.shown_texture = id;

    int pw = 0, ph = 0;
    w.sdl.SDL_GetWindowSizeInPixels(w.sdl_window, &pw, &ph);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glViewport(0, 0, pw, ph);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_BLEND);
    gl.glColorMask(1, 1, 1, 1);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);  // the bars
    const ViewportRect box = letterbox(pw, ph);
    gl.glViewport(box.x, box.y, box.width, box.height);
    if (id != 0) draw_picture(w.picture_program, gl, id, true, false);
    if (overlay) {
        w.sdl.SDL_FlushRenderer(w.sdl_renderer);
        gl.glBindTexture(GL_TEXTURE_2D, w.overlay_texture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 640, 480, 0, GL_RGBA, GL_UNSIGNED_BYTE, w.overlay_surface->pixels);
        // The overlay was drawn onto transparent black: premultiplied.
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        draw_picture(w.picture_program, gl, w.overlay_texture, true, false);
        gl.glDisable(GL_BLEND);
    }
}

namespace {

// The largest value, NaN passed over; 0 for none.
float nan_ignoring_max(const std::deque<float>& values) {
    float best = 0;
    for (float v : values)
        if (!std::isnan(v) && v > best) best = v;
    return best;
}

}  // namespace

void draw_stats_overlay(GameWindow& w) {
    const WindowSdl& sdl = w.sdl;
    SDL_Renderer* r = w.sdl_renderer;
    float sum = 0;
    for (float t : w.frame_times) sum += t;
    const float mean = w.frame_times.empty() ? 0.0f : sum / float(w.frame_times.size());
    const float longest = nan_ignoring_max(w.frame_times);
    const float fps = 1000.0f / std::fmax(mean, 0.1f);  // a mean that isn't a number counts as 0
    const std::string rate = fmt::format("{:.0f} FPS {:.1f} ms max {:.0f}", fps, mean, longest);
    const std::string display = fmt::format("display {:.1f} ms", w.display_ms);

    sdl.SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    sdl.SDL_SetRenderDrawColor(r, 0, 0, 0, 225);
    const SDL_FRect panel{2, 2, 176, 78};
    sdl.SDL_RenderFillRect(r, &panel);
    // One pixel of graph per frame, 50 pixels for 50 ms.
    float i = 0;
    for (float t : w.frame_times) {
        if (t <= 36.333332f) sdl.SDL_SetRenderDrawColor(r, 60, 220, 60, 255);
        else if (t <= 50.0f) sdl.SDL_SetRenderDrawColor(r, 240, 200, 60, 255);
        else sdl.SDL_SetRenderDrawColor(r, 240, 50, 60, 255);
        const float height = std::isnan(t) ? 50.0f : std::min(t, 50.0f);
        sdl.SDL_RenderLine(r, i + 4, 78, i + 4, 78 - height);
        i += 1;
    }
    sdl.SDL_SetRenderDrawColor(r, 255, 255, 255, 110);
    sdl.SDL_RenderLine(r, 4, 61.333332f, 124, 61.333332f);  // 16.7 ms
    sdl.SDL_RenderLine(r, 4, 44.666668f, 124, 44.666668f);  // 33.3 ms
    sdl.SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
    sdl.SDL_RenderDebugText(r, 4, 4, rate.c_str());
    sdl.SDL_RenderDebugText(r, 4, 15, display.c_str());
    sdl.SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
}

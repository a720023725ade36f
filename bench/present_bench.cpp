// Presentation cost per frame, upload and draw, with each back end: the
// 640x480 RGB565 picture of the 2D side through present_frame itself, and a
// 1920x1440 BGRA picture (the processor rasteriser's buffer at scale 3)
// through the same upload and draw steps.  Needs an X server: run it as
//   xvfb-run -a build/bench/present_bench
// (without vertical sync, so the numbers are the work, not the display).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host.h"
#include "host/script/script.h"
#include "host/video/present.h"
#include "host/video/window.h"
#include "sys/guest_memory.h"

namespace {

constexpr unsigned BIG_W = 1920, BIG_H = 1440;

// One context with a window of the asked back end, opened on first use.
GuestContext* context_with(bool opengl) {
    static std::unique_ptr<GuestContext> contexts[2];
    std::unique_ptr<GuestContext>& slot = contexts[opengl ? 1 : 0];
    if (slot) return slot->host->window ? slot.get() : nullptr;
    // One window at a time: the other back end's goes first.
    if (contexts[opengl ? 0 : 1]) contexts[opengl ? 0 : 1]->host->window.reset();
    setenv("RECOMP_NO_VSYNC", "1", 1);
    setenv("RECOMP_GLIDE", opengl ? "gpu" : "cpu", 1);
    unsetenv("RECOMP_HEADLESS");
    slot = std::make_unique<GuestContext>();
    slot->mem = reserve_guest_memory();
    slot->host.reset(new Host(std::filesystem::temp_directory_path()));
    slot->host->script.reset(new ScriptRunner("", ""));
    slot->host->window = video_open("present bench", {});
    Host& h = *slot->host;
    if (!h.window || h.window->uses_opengl() != opengl) {
        h.window.reset();
        return nullptr;
    }
    h.ddraw->gdi_frame = std::make_unique<Rgb565Frame>();
    for (size_t i = 0; i < h.ddraw->gdi_frame->pixels.size(); ++i) h.ddraw->gdi_frame->pixels[i] = uint16_t(i * 2654435761u >> 16);
    return slot.get();
}

void present_2d(benchmark::State& state, bool opengl) {
    GuestContext* c = context_with(opengl);
    if (c == nullptr) return state.SkipWithError("no window with that back end (is there an X server?)");
    for (auto _ : state) {
        ++c->host->ddraw->frame_count;  // a new picture every time
        present_frame(*c);
    }
    state.SetItemsProcessed(state.iterations());
}

void present_big(benchmark::State& state, bool opengl) {
    GuestContext* c = context_with(opengl);
    if (c == nullptr) return state.SkipWithError("no window with that back end (is there an X server?)");
    GameWindow& w = *c->host->window;
    std::vector<uint32_t> pixels(size_t(BIG_W) * BIG_H);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u);
    // As Glide's processor path does: the texture takes the buffer's size.
    if (!opengl) recreate_streaming_texture(w, int(BIG_W), int(BIG_H));
    for (auto _ : state) {
        if (opengl) {
            draw_frame_source(w, FrameSource{FrameSource::PIXELS, 0, BIG_W, BIG_H, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data()},
                              false);
            w.sdl.SDL_GL_SwapWindow(w.sdl_window);
        } else {
            w.sdl.SDL_UpdateTexture(w.streaming_texture, nullptr, pixels.data(), int(4 * BIG_W));
            w.sdl.SDL_SetRenderDrawColor(w.sdl_renderer, 0, 0, 0, 255);
            w.sdl.SDL_RenderClear(w.sdl_renderer);
            w.sdl.SDL_RenderTexture(w.sdl_renderer, w.streaming_texture, nullptr, nullptr);
            w.sdl.SDL_RenderPresent(w.sdl_renderer);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(present_2d, opengl_640x480, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(present_big, opengl_1920x1440, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(present_2d, sdl_renderer_640x480, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(present_big, sdl_renderer_1920x1440, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

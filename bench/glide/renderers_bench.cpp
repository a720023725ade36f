// Both Glide renderers on the recorded batches of batches.h at scales 1, 3
// and 6, with one thread count for both, frame by frame in turn: the
// processor rasteriser on the worker pool, and the OpenGL renderer on Mesa's
// llvmpipe in a window of the X server.  The count is RECOMP_THREADS (8 when unset), which also
// becomes LP_NUM_THREADS before the window opens.  Each OpenGL frame ends
// when its pixels are there: a one-pixel read waits for llvmpipe's threads.
// bench/glide/run-renderers runs it and prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batches.h"
#include "cpu/guest_context.h"
#include "host/glide_gl/glide_gl.h"
#include "host/glide_raster/raster.h"
#include "host/mod/host.h"
#include "host/pool/pool.h"
#include "host/script/script.h"
#include "host/video/window.h"
#include "sys/guest_memory.h"

namespace {

using namespace bench_batches;

uint64_t thread_count() {
    const char* text = std::getenv("RECOMP_THREADS");
    const long n = text ? std::strtol(text, nullptr, 10) : 8;
    return static_cast<uint64_t>(std::clamp<long>(n, 1, 32));
}

// The window whose OpenGL context llvmpipe draws in, opened on first use.
GameWindow* window() {
    static std::unique_ptr<GuestContext> c;
    if (c) return c->host->window.get();
    setenv("LP_NUM_THREADS", std::to_string(thread_count()).c_str(), 1);
    setenv("RECOMP_GLIDE", "gpu", 1);
    setenv("RECOMP_NO_VSYNC", "1", 1);
    unsetenv("RECOMP_HEADLESS");
    c = std::make_unique<GuestContext>();
    c->mem = reserve_guest_memory();
    c->host.reset(new Host(std::filesystem::temp_directory_path()));
    c->host->script.reset(new ScriptRunner("", ""));
    c->host->window = video_open("Glide renderers bench", {});
    if (c->host->window && !c->host->window->uses_opengl()) c->host->window.reset();
    return c->host->window.get();
}

GlideGl* renderer_at(unsigned scale) {
    static std::map<unsigned, std::unique_ptr<GlideGl>> made;
    if (auto found = made.find(scale); found != made.end()) return found->second.get();
    GameWindow* w = window();
    if (!w) return nullptr;
    auto created = GlideGl::create(*w->gl, scale);
    if (!std::holds_alternative<std::unique_ptr<GlideGl>>(created)) return nullptr;
    return (made[scale] = std::move(std::get<std::unique_ptr<GlideGl>>(created))).get();
}

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Frames of the two renderers in turn, so that both are measured under the
// same load of the machine; an iteration is one frame of each.
void both(benchmark::State& state, const GlideBatch& recorded) {
    const auto scale = static_cast<unsigned>(state.range(0));
    GlideGl* gl = renderer_at(scale);
    if (!gl) return state.SkipWithError("no OpenGL 3.3 window (is there an X server?)");
    const GlFunctions& f = *window()->gl;
    WorkerPool pool(thread_count());
    const uint32_t width = 640 * scale, height = 480 * scale;
    std::vector<uint32_t> colour(std::size_t{width} * height, 0);
    std::vector<float> depth(colour.size());
    const RasterTarget target{colour.data(), depth.data(), width, height, scale};
    uint32_t pixel = 0;
    double on_processor = 0, on_llvmpipe = 0;
    for (auto _ : state) {
        GlideBatch batch = recorded;
        std::fill(depth.begin(), depth.end(), std::numeric_limits<float>::infinity());
        const auto p0 = Clock::now();
        raster_batch(batch, target, pool);
        const auto p1 = Clock::now();
        benchmark::DoNotOptimize(colour.data());

        gl->clear_buffers(0, false, 0, true, gl_clear_depth(0xFFFF));
        f.glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
        const auto g0 = Clock::now();
        gl->draw_batch(0, recorded);
        f.glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);  // waits for the frame
        const auto g1 = Clock::now();
        benchmark::DoNotOptimize(pixel);

        on_processor += seconds(p0, p1);
        on_llvmpipe += seconds(g0, g1);
        state.SetIterationTime(seconds(p0, p1) + seconds(g0, g1));
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["processor_fps"] = frames / on_processor;
    state.counters["llvmpipe_fps"] = frames / on_llvmpipe;
    state.counters["ratio"] = on_llvmpipe / on_processor;
    state.counters["threads"] = static_cast<double>(thread_count());
}

void scales(benchmark::internal::Benchmark* b) {
    b->ArgNames({"scale"});
    for (int scale : {1, 3, 6}) b->Arg(scale);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void SmallTexturedBilinear(benchmark::State& s) { both(s, textured()); }
void BlendedOverdraw(benchmark::State& s) { both(s, overdraw()); }
void DecalOnly(benchmark::State& s) { both(s, decal()); }

BENCHMARK(SmallTexturedBilinear)->Apply(scales);
BENCHMARK(BlendedOverdraw)->Apply(scales);
BENCHMARK(DecalOnly)->Apply(scales);

}  // namespace

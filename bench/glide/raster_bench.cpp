// The processor rasteriser on the three recorded batches of batches.h, at
// scales 1, 3 and 6 with 1 to 15 threads.  Frames and megapixels a second
// are reported per run.
#include <benchmark/benchmark.h>

#include <limits>
#include <vector>

#include "batches.h"
#include "host/glide/glide_state.h"
#include "host/glide_raster/raster.h"
#include "host/pool/pool.h"

namespace {

using namespace bench_batches;

// The pool and buffers are made once per run, outside the timed loop, so starting threads and
// allocating memory don't count.
void run(benchmark::State& state, const GlideBatch& recorded) {
    const unsigned scale = static_cast<unsigned>(state.range(0));
    const uint64_t threads = static_cast<uint64_t>(state.range(1));
    WorkerPool pool(threads);
    const uint32_t width = 640 * scale, height = 480 * scale;
    std::vector<uint32_t> colour(std::size_t{width} * height, 0);
    std::vector<float> depth(colour.size());
    // Holds bare pointers into the two vectors, which mustn't be resized while it is in use.
    const RasterTarget target{colour.data(), depth.data(), width, height, scale};
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy and a cleared depth buffer give every frame the same start; otherwise a
        // frame would be tested against the depths of the one before. The colours aren't cleared,
        // so frames draw over each other.
        GlideBatch batch = recorded;
        std::fill(depth.begin(), depth.end(), std::numeric_limits<float>::infinity());
        state.ResumeTiming();
        raster_batch(batch, target, pool);
        benchmark::DoNotOptimize(colour.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Counts the target's pixels, not those drawn: at scale 3 a frame is 1920 x 1440, about 2.76
    // megapixels, however much is overdrawn.
    state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * width * height / 1e6,
                                                     benchmark::Counter::kIsRate);
}

void scales_and_threads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"scale", "threads"});
    for (int scale : {1, 3, 6})
        for (int threads : {1, 2, 4, 8, 15}) b->Args({scale, threads});
    // Wall time, because the main thread's processor time would leave out the workers.
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void SmallTexturedBilinear(benchmark::State& s) { run(s, textured()); }
void BlendedOverdraw(benchmark::State& s) { run(s, overdraw()); }
void DecalOnly(benchmark::State& s) { run(s, decal()); }

BENCHMARK(SmallTexturedBilinear)->Apply(scales_and_threads);
BENCHMARK(BlendedOverdraw)->Apply(scales_and_threads);
BENCHMARK(DecalOnly)->Apply(scales_and_threads);

}  // namespace


// The processor rasteriser on three recorded batches, at scales 1, 3 and 6
// with 1 to 15 threads: a scene of about 3,000 small textured triangles
// filtered bilinearly and depth-tested, a large blended overdraw, and a scene
// of textured triangles that only take the decal path.  Frames and
// megapixels a second are reported per run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "host/glide/glide_state.h"
#include "host/glide_raster/raster.h"
#include "host/pool/pool.h"

namespace {

std::shared_ptr<const GlideTexture> mipmapped_texture(uint32_t seed) {
    std::mt19937 rng(seed);
    auto t = std::make_shared<GlideTexture>();
    for (uint64_t side = 64; side >= 1; side /= 2) {
        GlideTexture::Level level{side, side, std::vector<uint32_t>(side * side)};
        for (uint32_t& p : level.pixels) p = static_cast<uint32_t>(rng()) | 0xFF000000u;
        t->levels.push_back(std::move(level));
    }
    return t;
}

GlideVertex vertex(float x, float y, float oow, float s, float t, uint32_t rgb) {
    return {std::round(x * 16) / 16, std::round(y * 16) / 16, static_cast<float>((rgb >> 16) & 255),
            static_cast<float>((rgb >> 8) & 255), static_cast<float>(rgb & 255), 255, oow, s * oow, t * oow};
}

// A grid of small triangles over the screen, like a textured world.
GlideBatch small_textured_triangles(bool decal_only) {
    GlideBatch batch;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> jitter(-3, 3), depth(0.02f, 1.0f);
    GlideSettings st;
    st.colour = decal_only ? CombineUnit{3, 8, 0, 1, false} : CombineUnit{3, 1, 0, 1, false};
    st.bilinear = !decal_only;
    st.depth_mode = 1;
    st.depth_function = 1;
    st.depth_mask = true;
    batch.states.push_back({mipmapped_texture(2), st});
    const int columns = 50, rows = 30;  // 3,000 triangles
    const float w = 640.0f / columns, h = 480.0f / rows;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const float x = i * w, y = j * h, oow = depth(rng);
            const uint32_t rgb = static_cast<uint32_t>(rng()) | 0x808080u;
            batch.triangles.push_back(
                {0,
                 {vertex(x + jitter(rng), y + jitter(rng), oow, 0, 0, rgb),
                  vertex(x + 2 * w + jitter(rng), y + jitter(rng), oow, 128, 0, rgb),
                  vertex(x + jitter(rng), y + 2 * h + jitter(rng), oow, 0, 128, rgb)}});
        }
    return batch;
}

// Forty screen-sized blended quads over each other.
GlideBatch blended_overdraw() {
    GlideBatch batch;
    GlideSettings st;
    st.colour = {1, 0, 0, 0, false};
    st.alpha = {1, 0, 0, 0, false};
    st.blend = {1, 5};
    batch.states.push_back({nullptr, st});
    for (int n = 0; n < 40; ++n) {
        const uint32_t rgb = 0x102030u * static_cast<uint32_t>(n + 1);
        const GlideVertex a = vertex(0, 0, 1, 0, 0, rgb), b = vertex(640, 0, 1, 0, 0, rgb ^ 0xFFFFFF);
        const GlideVertex c = vertex(640, 480, 1, 0, 0, rgb), d = vertex(0, 480, 1, 0, 0, rgb ^ 0xFFFFFF);
        GlideVertex v[4] = {a, b, c, d};
        for (GlideVertex& p : v) p.a = 96;
        batch.triangles.push_back({0, {v[0], v[1], v[2]}});
        batch.triangles.push_back({0, {v[0], v[2], v[3]}});
    }
    return batch;
}

void run(benchmark::State& state, const GlideBatch& recorded) {
    const unsigned scale = static_cast<unsigned>(state.range(0));
    const uint64_t threads = static_cast<uint64_t>(state.range(1));
    WorkerPool pool(threads);
    const uint32_t width = 640 * scale, height = 480 * scale;
    std::vector<uint32_t> colour(std::size_t{width} * height, 0);
    std::vector<float> depth(colour.size());
    const RasterTarget target{colour.data(), depth.data(), width, height, scale};
    for (auto _ : state) {
        state.PauseTiming();
        GlideBatch batch = recorded;
        std::fill(depth.begin(), depth.end(), std::numeric_limits<float>::infinity());
        state.ResumeTiming();
        raster_batch(batch, target, pool);
        benchmark::DoNotOptimize(colour.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * width * height / 1e6,
                                                     benchmark::Counter::kIsRate);
}

void scales_and_threads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"scale", "threads"});
    for (int scale : {1, 3, 6})
        for (int threads : {1, 2, 4, 8, 15}) b->Args({scale, threads});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

const GlideBatch& textured() {
    static const GlideBatch batch = small_textured_triangles(false);
    return batch;
}
const GlideBatch& overdraw() {
    static const GlideBatch batch = blended_overdraw();
    return batch;
}
const GlideBatch& decal() {
    static const GlideBatch batch = small_textured_triangles(true);
    return batch;
}

void SmallTexturedBilinear(benchmark::State& s) { run(s, textured()); }
void BlendedOverdraw(benchmark::State& s) { run(s, overdraw()); }
void DecalOnly(benchmark::State& s) { run(s, decal()); }

BENCHMARK(SmallTexturedBilinear)->Apply(scales_and_threads);
BENCHMARK(BlendedOverdraw)->Apply(scales_and_threads);
BENCHMARK(DecalOnly)->Apply(scales_and_threads);

}  // namespace


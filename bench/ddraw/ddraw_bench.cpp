// DirectDraw's pixel work on whole 640x480 surfaces: BltFast's copy at 8 and
// 16 bits, with and without the source key, and an 8-bit primary turned into
// the presented picture through its palette; each beside memcpy of the same
// number of bytes.
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host.h"
#include "host/video/present.h"
#include "sys/guest_memory.h"

namespace {

constexpr uint32_t W = 640, H = 480;
constexpr uint32_t SOURCE = 0x10000000u, DESTINATION = 0x11000000u;

GuestContext& context() {
    static std::unique_ptr<GuestContext> c;
    if (!c) {
        c = std::make_unique<GuestContext>();
        c->mem = reserve_guest_memory();
        c->host.reset(new Host(std::filesystem::temp_directory_path()));
        // A picture of many colours with one pixel in eight the key (0).
        for (uint32_t i = 0; i < W * H * 2; ++i) c->mem[SOURCE + i] = uint8_t(i % 8 == 0 ? 0 : i * 2654435761u >> 24);
    }
    return *c;
}

void blt_fast(benchmark::State& state, uint32_t bytes_per_pixel, bool keyed) {
    GuestContext& c = context();
    const SurfaceInfo source{W, H, SOURCE, 0, bytes_per_pixel, 0};
    const SurfaceInfo destination{W, H, DESTINATION, 0, bytes_per_pixel, 0};
    for (auto _ : state) {
        blit_rect(c, destination, 0, 0, source, DdrawRect{0, 0, W, H}, keyed, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * bytes_per_pixel);
}

void copy_bytes(benchmark::State& state, uint32_t bytes_per_pixel) {
    GuestContext& c = context();
    for (auto _ : state) {
        std::memcpy(c.mem + DESTINATION, c.mem + SOURCE, W * H * bytes_per_pixel);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * bytes_per_pixel);
}

void present_indexed(benchmark::State& state) {
    GuestContext& c = context();
    DdrawState& dd = *c.host->ddraw;
    dd.surfaces[0x100] = SurfaceInfo{W, H, SOURCE, 0, 1, 0};
    dd.primary = 0x100;
    dd.palettes[0x200] = DdrawPalette{};
    for (unsigned i = 0; i < 256; ++i) dd.palettes[0x200].entries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
    dd.current_palette = 0x200;
    for (auto _ : state) {
        auto picture = present_buffer(c);
        benchmark::DoNotOptimize(picture);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

BENCHMARK_CAPTURE(blt_fast, 8bit, 1, false);
BENCHMARK_CAPTURE(blt_fast, 8bit_keyed, 1, true);
BENCHMARK_CAPTURE(copy_bytes, 8bit, 1);
BENCHMARK_CAPTURE(blt_fast, 16bit, 2, false);
BENCHMARK_CAPTURE(blt_fast, 16bit_keyed, 2, true);
BENCHMARK_CAPTURE(copy_bytes, 16bit, 2);
BENCHMARK(present_indexed);

}  // namespace

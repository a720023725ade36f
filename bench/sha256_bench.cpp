// SHA-256 block functions over a 64 MiB buffer, as an executable or a disc
// image file is hashed at start.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "sha256/sha256.h"

namespace {

constexpr std::size_t BUFFER = 64u << 20;

const std::vector<uint8_t>& buffer() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> v(BUFFER);
        std::mt19937 rng(1);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    }();
    return bytes;
}

void run(benchmark::State& state, void (*compress)(uint32_t*, const uint8_t*, std::size_t)) {
    const std::vector<uint8_t>& bytes = buffer();
    for (auto _ : state) {
        uint32_t s[8];
        std::copy(std::begin(SHA256_INITIAL_STATE), std::end(SHA256_INITIAL_STATE), s);
        compress(s, bytes.data(), bytes.size() / 64);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void sha256_portable(benchmark::State& state) { run(state, sha256_compress_portable); }

void sha256_sha_instructions(benchmark::State& state) {
    if (!cpu_has_sha_extensions()) {
        state.SkipWithError("this processor has no SHA instructions");
        return;
    }
    run(state, sha256_compress_sha_ext);
}

BENCHMARK(sha256_portable)->Unit(benchmark::kMillisecond);
BENCHMARK(sha256_sha_instructions)->Unit(benchmark::kMillisecond);

}  // namespace

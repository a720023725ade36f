// The string helpers beside the C library doing the same work on the same
// guest memory: REP MOVSD of 1 MiB beside memcpy, REPNE SCASB beside strlen.
#include <cstring>

#include <benchmark/benchmark.h>

#include "cpu/helpers.h"
#include "sys/guest_memory.h"

namespace {

constexpr uint32_t MIB = 1u << 20;
constexpr uint32_t SOURCE = 0x01000000, DESTINATION = 0x02000000;

// A context on guest memory whose source MiB holds a string of MIB - 1
// non-NUL bytes.
GuestContext& context() {
    static GuestContext* c = [] {
        auto* ctx = new GuestContext;
        ctx->mem = reserve_guest_memory();
        std::memset(ctx->mem + SOURCE, 'x', MIB - 1);
        ctx->mem[SOURCE + MIB - 1] = 0;
        std::memset(ctx->mem + DESTINATION, 0, MIB);
        return ctx;
    }();
    return *c;
}

void rep_movsd_1mib(benchmark::State& state) {
    GuestContext& c = context();
    for (auto _ : state) {
        c.esi = SOURCE;
        c.edi = DESTINATION;
        c.ecx = MIB / 4;
        string_movs(c, 4, true, SEG_DS);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * MIB);
}

void memcpy_1mib(benchmark::State& state) {
    GuestContext& c = context();
    for (auto _ : state) {
        std::memcpy(c.mem + DESTINATION, c.mem + SOURCE, MIB);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * MIB);
}

void repne_scasb_1mib(benchmark::State& state) {
    GuestContext& c = context();
    for (auto _ : state) {
        c.edi = SOURCE;
        c.ecx = 0xFFFFFFFF;
        c.eax = 0;
        string_scas(c, 1, 2);
        benchmark::DoNotOptimize(c.ecx);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * MIB);
}

void strlen_1mib(benchmark::State& state) {
    GuestContext& c = context();
    for (auto _ : state) {
        const char* s = reinterpret_cast<const char*>(c.mem + SOURCE);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(std::strlen(s));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * MIB);
}

BENCHMARK(rep_movsd_1mib);
BENCHMARK(memcpy_1mib);
BENCHMARK(repne_scasb_1mib);
BENCHMARK(strlen_1mib);

}  // namespace

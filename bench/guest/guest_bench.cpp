// Speed of translated code: each compute kernel of bench/guest runs as a
// native i386 Linux program, under qemu-i386 (where it is installed) and
// translated in the runtime, with and without the translator's
// optimisations, in one run; the ratios are printed.
//
//   guest_bench [KERNEL...]
//
// Each kernel prints a checksum; every run of it must print the same.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_calls.h"
#include "bench_calls_plain.h"
#include "bench_floating.h"
#include "bench_floating_plain.h"
#include "bench_integer.h"
#include "bench_integer_plain.h"
#include "bench_memory.h"
#include "bench_memory_plain.h"
#include "cpu/cpu.h"
#include "pe/image.h"
#include "sys/guest_memory.h"

namespace {

struct Kernel {
    const char* name;
    const RoutineTable* optimised;
    const RoutineTable* plain;
};

const Kernel KERNELS[] = {
    {"integer", &bench_integer::routine_table, &bench_integer_plain::routine_table},
    {"floating", &bench_floating::routine_table, &bench_floating_plain::routine_table},
    {"memory", &bench_memory::routine_table, &bench_memory_plain::routine_table},
    {"calls", &bench_calls::routine_table, &bench_calls_plain::routine_table},
};

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    std::string output;
};

// A program run to its end, its standard output captured.
std::optional<Run> run_process(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::nullopt;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    Run r;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) r.output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return r;
}

std::string printed;

void guest_write(GuestContext& c) {
    const uint32_t text = stack_arg(c, 1), length = stack_arg(c, 2);
    printed.append(reinterpret_cast<const char*>(c.mem + text), clamp_guest_range(text, length));
    hle_return(c, 0);
}

// The kernel's LE file translated, run from its entry in a fresh context.
std::optional<Run> run_translated(const std::string& le, const RoutineTable& table) {
    std::ifstream in(le, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<LoadedImage> image = load_image(bytes);
    if (!image || !rebase_image(*image, 0x1000000)) return std::nullopt;
    clear_guest_memory();
    GuestContext c;
    c.mem = reserve_guest_memory();
    std::memcpy(c.mem + image->base, image->image.data(), image->image.size());
    c.routines.reserve(table.count);
    for (const RoutineEntry& row : table) c.routines.insert(row.address, row.routine);
    c.imports.push_back({"bench!write", guest_write});
    if (image->initial_esp) c.esp = image->initial_esp;
    printed.clear();
    const auto start = Clock::now();
    guest_push(c, 0);
    dispatch_guest_call(c, image->entry);
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.output = printed;
    return r;
}

// The fastest of `times` runs.
template <typename F>
std::optional<Run> best_of(int times, F run) {
    std::optional<Run> best;
    for (int i = 0; i < times; ++i) {
        std::optional<Run> r = run();
        if (!r) return std::nullopt;
        if (!best || r->seconds < best->seconds) best = r;
    }
    return best;
}

bool have_qemu() { return run_process({"qemu-i386", "-version"}).has_value(); }

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = BENCH_GUEST_DIR;
    const bool qemu = have_qemu();
    fmt::print("{:<10} {:>10} {:>10} {:>12} {:>12} {:>12} {:>12} {:>12}\n", "kernel", "native s", "qemu s",
               "translated s", "unoptimised", "vs native", "vs qemu", "optimised by");
    int failures = 0;
    for (const Kernel& k : KERNELS) {
        if (argc > 1) {
            bool wanted = false;
            for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], k.name) == 0;
            if (!wanted) continue;
        }
        const std::string native_path = dir + "/" + k.name + "_native";
        const std::string le = dir + "/bench_" + k.name + ".le";
        auto native = best_of(3, [&] { return run_process({native_path}); });
        std::optional<Run> emulated;
        if (qemu) emulated = best_of(1, [&] { return run_process({"qemu-i386", native_path}); });
        auto translated = best_of(3, [&] { return run_translated(le, *k.optimised); });
        auto plain = best_of(1, [&] { return run_translated(le, *k.plain); });
        if (!native || !translated || !plain) {
            fmt::print("{:<10} couldn't run\n", k.name);
            ++failures;
            continue;
        }
        for (const std::optional<Run>* r : {&emulated, &translated, &plain})
            if (r->has_value() && (*r)->output != native->output) {
                fmt::print("{:<10} printed {:?} instead of {:?}\n", k.name, (*r)->output, native->output);
                ++failures;
            }
        fmt::print("{:<10} {:>10.3f} {:>10} {:>12.3f} {:>12.3f} {:>11.2f}x {:>11} {:>11.2f}x\n", k.name,
                   native->seconds, emulated ? fmt::format("{:.3f}", emulated->seconds) : "-", translated->seconds,
                   plain->seconds, native->seconds / translated->seconds,
                   emulated ? fmt::format("{:.2f}x", emulated->seconds / translated->seconds) : "-",
                   plain->seconds / translated->seconds);
    }
    fmt::print("(vs native: native time / translated time, 1 is native speed; vs qemu: how many times faster "
               "than qemu-i386; optimised by: unoptimised time / translated time)\n");
    return failures ? 1 : 0;
}

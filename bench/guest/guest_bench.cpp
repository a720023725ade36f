// Speed of translated code: each compute kernel of bench/guest runs as a
// native i386 Linux program, under qemu-i386 (where it is installed) and
// translated in the runtime, with and without the translator's
// optimisations, in one run; the ratios are printed.
//
//   guest_bench [--rounds N] [--cpu N] [--only native|qemu|translated|unoptimised] [KERNEL|PROGRAM...]
//   guest_bench --corpus-paths
//
// Times are processor time (user and system) of the run, not wall time, so
// that waiting for a busy machine's processors doesn't count.  Every run is
// on one processor (--cpu, else the one the benchmark starts on): on a
// shared machine the same code runs up to twice as long on one processor as
// on another, as the work on its sibling hyperthread comes and goes, so
// runs on different processors can't be compared.  Native and translated
// runs alternate for N rounds (default 7) and the fastest of each is taken.
// --only runs one way once per kernel and prints its time: the form to run
// under `valgrind --tool=callgrind` (which doesn't follow the child
// processes), whose instruction counts don't depend on the machine's load
// at all (bench/guest/count-instructions).
//
// Each kernel prints a checksum; every run of it must print the same.
//
// The corpus programs of tests/guest/corpus (real C code bases) run the same
// way, the translated ones as the programs add_guest_program makes, headless,
// so that their times take in the runtime's start; their lines are compared
// without the runtime's own.  For each the size of its generated C++ is
// printed too (bench/guest/corpus-build measures the time to build it).
//
// Start-up: a small LE program with a large uninitialised area (start.c),
// made runnable by add_guest_program, runs from exec to exit beside the same
// code native and under qemu-i386; the wall time of the fastest round and
// the largest maximum resident memory are printed.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "loader/game_thread.h"
#include "pe/image.h"
#include "sys/guest_memory.h"

namespace {

struct Kernel {
    const char* name;
    const RoutineTable* optimised;
    const RoutineTable* plain;
};

// A corpus program: its name, then the paths of the native program, of the
// optimised and of the unoptimised translation, and of its generated module's
// folder, separated by "|".
struct CorpusProgram {
    std::string name, native, translated, plain, module_dir;
};

std::vector<CorpusProgram> corpus_programs() {
    std::vector<CorpusProgram> out;
#ifdef BENCH_CORPUS
    std::string all = BENCH_CORPUS;
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        std::size_t end = all.find('|', start);
        parts.push_back(all.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (std::size_t i = 0; i + 4 < parts.size(); i += 5)
        out.push_back({parts[i], parts[i + 1], parts[i + 2], parts[i + 3], parts[i + 4]});
#endif
    return out;
}

const Kernel KERNELS[] = {
    {"integer", &bench_integer::routine_table, &bench_integer_plain::routine_table},
    {"floating", &bench_floating::routine_table, &bench_floating_plain::routine_table},
    {"memory", &bench_memory::routine_table, &bench_memory_plain::routine_table},
    {"calls", &bench_calls::routine_table, &bench_calls_plain::routine_table},
};

struct Run {
    double seconds = 0;  // processor time
    double wall = 0;     // from the fork to the end
    double max_rss_mib = 0;
    std::string output;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

// The translated program's output without the runtime's own lines.
std::string program_lines(const std::string& output) {
    std::string out;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string line = output.substr(start, end - start);
        start = end;
        if (line.find(" modules loaded, ") != std::string::npos || line.starts_with("the game exited with code "))
            continue;
        out += line;
    }
    return out;
}

uint64_t folder_bytes(const std::string& dir) {
    uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file(ec)) total += e.file_size(ec);
    return total;
}

// Processor time of this thread.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A program run to its end, its standard output captured; `headless`
// runs it as the runtime runs without a window, in a folder of its own.
std::optional<Run> run_process(const std::vector<std::string>& argv, bool headless = false) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::nullopt;
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (headless) {
            setenv("RECOMP_HEADLESS", "1", 1);
            if (chdir("/tmp") != 0) _exit(126);
        }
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
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    timespec ended{};
    clock_gettime(CLOCK_MONOTONIC, &ended);
    r.wall = double(ended.tv_sec - started.tv_sec) + double(ended.tv_nsec - started.tv_nsec) * 1e-9;
    r.seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    r.max_rss_mib = double(usage.ru_maxrss) / 1024.0;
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
    GuestContext c;
    c.mem = clear_guest_memory();
    copy_image_to_guest(c, *image);
    c.routines.reserve(table.count);
    c.routines.add(table);
    c.imports.push_back({"bench!write", guest_write});
    if (image->initial_esp) c.esp = image->initial_esp;
    printed.clear();
    const double start = thread_seconds();
    guest_push(c, 0);
    dispatch_guest_call(c, image->entry);
    Run r;
    r.seconds = thread_seconds() - start;
    r.output = printed;
    return r;
}

// The fastest of a run kind over several rounds, by processor time unless
// told otherwise, and the largest resident memory of any round.
struct Best {
    double Run::*key = &Run::seconds;
    std::optional<Run> run;
    double max_rss_mib = 0;
    bool failed = false;
    void add(const std::optional<Run>& r) {
        if (!r) {
            failed = true;
            return;
        }
        if (!run || (*r).*key < (*run).*key) run = r;
        max_rss_mib = std::max(max_rss_mib, r->max_rss_mib);
    }
    bool ok() const { return run && !failed; }
};

// The start-up program from exec to exit: wall time, since a start waits for
// the disc and the system as much as it computes, and resident memory.
int measure_start(int rounds, bool qemu) {
#ifdef BENCH_START
    const std::string native = BENCH_START_NATIVE, translated = BENCH_START;
    Best n, t, q;
    for (Best* b : {&n, &t, &q}) b->key = &Run::wall;
    for (int round = 0; round < rounds; ++round) {
        n.add(run_process({native}));
        t.add(run_process({translated}, true));
        if (qemu) q.add(run_process({"qemu-i386", native}));
    }
    if (!n.ok() || !t.ok() || (qemu && !q.ok())) {
        fmt::print("{:<10} couldn't run\n", "start");
        return 1;
    }
    int failures = 0;
    for (const Best* b : {&t, &q})
        if (b->run && program_lines(b->run->output) != n.run->output) {
            fmt::print("{:<10} printed {:?} instead of {:?}\n", "start", b->run->output, n.run->output);
            ++failures;
        }
    auto ms = [](const Best& b) { return b.run ? fmt::format("{:.1f}", b.run->wall * 1e3) : std::string("-"); };
    auto mib = [](const Best& b) { return b.run ? fmt::format("{:.1f}", b.max_rss_mib) : std::string("-"); };
    fmt::print("{:<10} {:>10} {:>10} {:>12} {:>12} {:>12} {:>14}\n", "start-up", "native ms", "qemu ms",
               "translated ms", "native MiB", "qemu MiB", "translated MiB");
    fmt::print("{:<10} {:>10} {:>10} {:>12} {:>12} {:>12} {:>14}\n", "start", ms(n), ms(q), ms(t), mib(n), mib(q),
               mib(t));
    fmt::print("(wall time from exec to exit, the fastest of {} rounds; the largest maximum resident memory of "
               "any round)\n",
               rounds);
    return failures;
#else
    (void)rounds;
    (void)qemu;
    return 0;
#endif
}

bool have_qemu() { return run_process({"qemu-i386", "-version"}).has_value(); }

const char* const WAYS[] = {"native", "qemu", "translated", "unoptimised"};

int usage() {
    fmt::print(stderr, "usage: guest_bench [--rounds N] [--cpu N] [--only native|qemu|translated|unoptimised] "
                       "[KERNEL...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = BENCH_GUEST_DIR;
    int rounds = 7;
    int cpu = sched_getcpu();
    std::string only;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1 || rounds > 100) return usage();
        } else if (arg == "--cpu" && i + 1 < argc) {
            cpu = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
            if (std::find(std::begin(WAYS), std::end(WAYS), only) == std::end(WAYS)) return usage();
        } else if (arg == "--corpus-paths") {
            // For bench/guest/count-instructions: where the corpus programs are.
            for (const CorpusProgram& p : corpus_programs())
                fmt::print("{} {} {} {}\n", p.name, p.native, p.translated, p.plain);
            return 0;
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            wanted.push_back(arg);
        }
    }
    if (cpu >= 0 && only.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            fmt::print(stderr, "guest_bench: can't run on processor {}\n", cpu);
            return 2;
        }
    }
    const bool qemu = (only.empty() || only == "qemu") && have_qemu();
    auto is_wanted = [&](const std::string& name) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
    };
    const bool kernels_wanted = std::any_of(std::begin(KERNELS), std::end(KERNELS), [&](const Kernel& k) {
        return is_wanted(k.name);
    });
    if (only.empty() && kernels_wanted)
        fmt::print("{:<10} {:>10} {:>10} {:>12} {:>12} {:>12} {:>12} {:>12}\n", "kernel", "native s", "qemu s",
                   "translated s", "unoptimised", "vs native", "vs qemu", "optimised by");
    int failures = 0;
    for (const Kernel& k : KERNELS) {
        if (!is_wanted(k.name)) continue;
        const std::string native_path = dir + "/" + k.name + "_native";
        const std::string le = dir + "/bench_" + k.name + ".le";
        auto native = [&] { return run_process({native_path}); };
        auto emulated = [&] { return run_process({"qemu-i386", native_path}); };
        auto translated = [&] { return run_translated(le, *k.optimised); };
        auto plain = [&] { return run_translated(le, *k.plain); };
        if (!only.empty()) {
            std::optional<Run> r = only == "native"       ? native()
                                   : only == "qemu"       ? (qemu ? emulated() : std::nullopt)
                                   : only == "translated" ? translated()
                                                          : plain();
            if (!r) {
                fmt::print("{:<10} couldn't run {}\n", k.name, only);
                ++failures;
                continue;
            }
            fmt::print("{:<10} {:>10.3f} s {}: {}", k.name, r->seconds, only, r->output);
            continue;
        }
        // Native and translated alternate; the slow ones run once.
        Best n, t, p, q;
        for (int round = 0; round < rounds; ++round) {
            n.add(native());
            t.add(translated());
        }
        p.add(plain());
        if (qemu) q.add(emulated());
        if (!n.ok() || !t.ok() || !p.ok()) {
            fmt::print("{:<10} couldn't run\n", k.name);
            ++failures;
            continue;
        }
        for (const Best* b : {&q, &t, &p})
            if (b->run && b->run->output != n.run->output) {
                fmt::print("{:<10} printed {:?} instead of {:?}\n", k.name, b->run->output, n.run->output);
                ++failures;
            }
        const double ns = n.run->seconds, ts = t.run->seconds;
        fmt::print("{:<10} {:>10.3f} {:>10} {:>12.3f} {:>12.3f} {:>11.2f}x {:>11} {:>11.2f}x\n", k.name, ns,
                   q.run ? fmt::format("{:.3f}", q.run->seconds) : "-", ts, p.run->seconds, ns / ts,
                   q.run ? fmt::format("{:.2f}x", q.run->seconds / ts) : "-", p.run->seconds / ts);
    }
    bool heading = false;
    if (only.empty()) {
        for (const CorpusProgram& p : corpus_programs()) {
            if (!is_wanted(p.name)) continue;
            if (!heading) {
                fmt::print("{:<10} {:>10} {:>10} {:>12} {:>12} {:>12} {:>12} {:>12} {:>12}\n", "corpus", "native s",
                           "qemu s", "translated s", "unoptimised", "vs native", "vs qemu", "optimised by",
                           "generated");
                heading = true;
            }
            Best n, t, pl, q;
            for (int round = 0; round < rounds; ++round) {
                n.add(run_process({p.native}));
                t.add(run_process({p.translated}, true));
            }
            pl.add(run_process({p.plain}, true));
            if (qemu) q.add(run_process({"qemu-i386", p.native}));
            if (!n.ok() || !t.ok() || !pl.ok()) {
                fmt::print("{:<10} couldn't run\n", p.name);
                ++failures;
                continue;
            }
            for (const Best* b : {&t, &pl})
                if (program_lines(b->run->output) != n.run->output) {
                    fmt::print("{:<10} printed something else translated\n", p.name);
                    ++failures;
                }
            const double ns = n.run->seconds, ts = t.run->seconds;
            fmt::print("{:<10} {:>10.3f} {:>10} {:>12.3f} {:>12.3f} {:>11.2f}x {:>11} {:>11.2f}x {:>9.1f} MB\n",
                       p.name, ns, q.run ? fmt::format("{:.3f}", q.run->seconds) : "-", ts, pl.run->seconds, ns / ts,
                       q.run ? fmt::format("{:.2f}x", q.run->seconds / ts) : "-", pl.run->seconds / ts,
                       double(folder_bytes(p.module_dir)) / 1e6);
        }
    }
    if (only.empty() && (kernels_wanted || heading))
        fmt::print("(processor seconds on processor {}, the fastest of {} alternating rounds for native and "
                   "translated; vs native: native time / translated time, 1 is native speed; vs qemu: how many times "
                   "faster than qemu-i386; optimised by: unoptimised time / translated time)\n",
                   cpu, rounds);
    if (only.empty() && is_wanted("start")) failures += measure_start(rounds, qemu);
    return failures ? 1 : 0;
}

// Steps that look into the running game: guest memory, frame rate and
// timing, routine entry counts and the guest stack.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host.h"
#include "host/script/steps.h"

namespace {

// A dword whose four bytes would pass the top of the 4 GiB guest space is
// outside guest memory.
constexpr uint32_t kLastDword = 0xFFFFFFFCu;

}  // namespace

CheckOutcome check_expect(const ScriptStep& step) {
    const StepArguments args(step.text, step.arguments);
    const auto address = static_cast<uint32_t>(args.hex(0, 32, 0));
    const auto value = static_cast<uint32_t>(args.hex(1, 32, 0));
    const auto mask = static_cast<uint32_t>(args.given(2) ? args.hex(2, 32, 0) : 0xFFFFFFFFu);
    if (address > kLastDword)
        return {false, fmt::format("expect failed: {:x} is past the end of the game's memory", address)};
    const uint32_t m = load_u32(step.c, address) & mask;
    if (m == (value & mask)) return {true, fmt::format("expect {:x} = {:#x}: ok", address, m)};
    return {false, fmt::format("expect failed: {:x} holds {:#x}, not {:#x}", address, m, value)};
}

void step_peek(const ScriptStep& step) {
    const auto address = static_cast<uint32_t>(StepArguments(step.text, step.arguments).hex(0, 32, 0));
    if (address > kLastDword) return fmt::print("peek {:x}: past the end of the game's memory\n", address);
    fmt::print("peek {:x} = {:#x}\n", address, load_u32(step.c, address));
}

void step_poke(const ScriptStep& step) {
    const StepArguments args(step.text, step.arguments);
    const auto address = static_cast<uint32_t>(args.hex(0, 32, 0));
    const auto value = static_cast<uint32_t>(args.hex(1, 32, 0));
    if (address > kLastDword)
        return fmt::print("poke {:x}: past the end of the game's memory, nothing written\n", address);
    store_u32(step.c, address, value);
    fmt::print("poke {:x} = {:#x}\n", address, value);
}

void step_fps(const ScriptStep& step) {
    const auto glide = glide_frame_stats(step.c);
    print_frame_report(step, glide);
    if (glide) reset_glide_report_totals(step.c);
}

void print_frame_report(const ScriptStep& step, const std::optional<GlideFrameStats>& glide) {
    GuestContext& c = step.c;
    Host& h = *c.host;
    ScriptRunner& runner = step.runner;
    const auto now = std::chrono::steady_clock::now();
    const double t = std::chrono::duration<double>(now - runner.fps_since).count();
    const uint64_t frames = (glide ? glide->swaps : 0) + ddraw_frame_count(c);
    const uint64_t n = frames >= runner.fps_frames ? frames - runner.fps_frames : frames;
    runner.fps_frames = frames;
    runner.fps_since = now;

    fmt::print("{:.1f} frames a second\n", static_cast<double>(n) / t);
    if (glide) {
        const double nf = static_cast<double>(std::max<uint64_t>(n, 1));
        fmt::print("{:.0f}% scanning 2D at {:.1f} mode changes a frame\n", 100 * glide->seconds_scanning_2d / t,
                   glide->layer_mode_changes / nf);
        fmt::print("{:.0f}% of the time drawing, {:.0f}% on 2D, {:.1f} 2D locks a frame\n",
                   100 * glide->seconds_drawing / t, 100 * glide->seconds_on_2d / t, glide->locks_2d / nf);
        fmt::print("longest frame {:.0f} ms\n", 1000 * glide->longest_frame_seconds);
    }
    fmt::print("{:.0f}% asleep, {:.0f}% putting frames on screen\n", 100 * h.idle_seconds / t,
               100 * h.present_seconds / t);
    h.idle_seconds = 0;
    h.present_seconds = 0;
    fmt::print("{} VGA status reads, {:.0f}% asleep in them\n", h.vga_status_reads,
               100 * h.vga_status_sleep_seconds / t);
    h.vga_status_reads = 0;
    h.vga_status_sleep_seconds = 0;

    if (h.script_frame_times.empty()) return;
    std::vector<float> times = std::move(h.script_frame_times);
    h.script_frame_times.clear();
    std::sort(times.begin(), times.end());
    auto at = [&](float q) {
        return times[static_cast<std::size_t>(std::floor(static_cast<float>(times.size() - 1) * q))];
    };
    fmt::print("frames shown {:.1f} ms apart in the middle, 10% to 90% {:.1f} to {:.1f}, 1% {:.1f}, longest {:.1f}\n",
               at(0.5f), at(0.1f), at(0.9f), at(0.99f), times.back());
}

void step_profile(const ScriptStep& step) {
    step.c.entry_counts.clear();
    step.c.trace_routines = true;
}

void step_hits(const ScriptStep& step) {
    GuestContext& c = step.c;
    const auto base = static_cast<uint32_t>(StepArguments(step.text, step.arguments).hex(0, 32, 0));
    c.trace_routines = false;
    std::vector<std::pair<uint32_t, uint64_t>> hits;
    for (const auto& [address, count] : c.entry_counts)
        if (address >= base && uint64_t{address} < uint64_t{base} + 0x1000000) hits.emplace_back(address, count);
    std::sort(hits.begin(), hits.end());
    for (const auto& [address, count] : hits) fmt::print("hit {:06x} {}\n", address - base + 0x400000u, count);
}

void step_stack(const ScriptStep& step) {
    GuestContext& c = step.c;
    const uint32_t base = c.host->modules.empty() ? 0x400000u : c.host->modules.front().base;
    const uint32_t low = base + 0x1000u, high = base + 0x9E400u;  // the code of the game's executable
    std::string values;
    for (uint32_t k = 0; k < 256; ++k) {
        const uint32_t v = load_u32(c, c.esp + 4 * k);
        if (v >= low && v < high) {
            if (!values.empty()) values += ' ';
            values += fmt::format("{:x}", v);
        }
    }
    fmt::print("stack {}\n", values);
}

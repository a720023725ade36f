// The script runner: runs the steps of RECOMP_SCRIPT from the pumps of the
// game thread.
#include "host/script/script.h"

#include <cstdlib>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/mod/host.h"
#include "host/script/steps.h"
#include "sys/process.h"

namespace {

using Clock = std::chrono::steady_clock;

void step_wait(const ScriptStep& step) {
    double seconds = StepArguments(step.text, step.arguments).real(0, 0.0);
    // A duration in nanoseconds of a 64-bit clock reaches about 292 years; a
    // century is a generous bound that leaves the clock's own time room.
    constexpr double kLongest = 100.0 * 365.25 * 24 * 3600;
    if (!(seconds >= 0 && seconds <= kLongest)) {
        fmt::print("script step {}: {} isn't a time to wait, so the next step runs at once\n", step.text,
                   shortest(seconds));
        seconds = 0;
    }
    step.runner.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds));
}

void step_answer(const ScriptStep& step) { step.runner.answer = step.arguments != "no"; }

void step_quit(const ScriptStep&) {
    fmt::print("the script ended the run\n");
    process_exit(0);
}

void step_menu_quit(const ScriptStep&) {
    fmt::print("the player quit from the menu\n");
    process_exit(0);
}

// The launcher's picture is taken before the game starts.
void step_launcher(const ScriptStep&) {}

void step_record(const ScriptStep& step) {
    std::string_view name = StepArguments(step.text, step.arguments).value(0);
    if (usable_file_name(step, name)) script_step_record(step.c, step.arguments, step.runner.out_dir);
}

void step_audio(const ScriptStep& step) { script_step_audio(step.c); }

void check_changed_step(const ScriptStep& step) { finish_check(check_changed(step, capture_frame(step.c))); }
void check_luma_step(const ScriptStep& step) { finish_check(check_luma(step, capture_frame(step.c))); }
void check_noisy_step(const ScriptStep& step) { finish_check(check_noisy(step)); }
void check_blended_step(const ScriptStep& step) { finish_check(check_blended(step, glide_frame_stats(step.c))); }
void check_copied_step(const ScriptStep& step) { finish_check(check_copied(step, glide_frame_stats(step.c))); }
void check_expect_step(const ScriptStep& step) { finish_check(check_expect(step)); }

struct StepRow {
    std::string_view name;
    void (*run)(const ScriptStep&);
};

constexpr StepRow kSteps[] = {
    {"wait", step_wait},
    {"look", step_look},
    {"shot", step_shot},
    {"window", step_window},
    {"stats", step_stats},
    {"move", step_move},
    {"click", step_click},
    {"key", step_key},
    {"type", step_type},
    {"stick", step_stick},
    {"peek", step_peek},
    {"expect", check_expect_step},
    {"changed", check_changed_step},
    {"varied", check_luma_step},
    {"bright", check_luma_step},
    {"blended", check_blended_step},
    {"copied", check_copied_step},
    {"noisy", check_noisy_step},
    {"poke", step_poke},
    {"hold", step_hold},
    {"trigger", step_trigger},
    {"pad", step_pad},
    {"audio", step_audio},
    {"fps", step_fps},
    {"profile", step_profile},
    {"hits", step_hits},
    {"command", step_command},
    {"menu", step_menu},
    {"stack", step_stack},
    {"alt", step_alt},
    {"launcher", step_launcher},
    {"menu-quit", step_menu_quit},
    {"record", step_record},
    {"dialog", step_dialog},
    {"press", step_press},
    {"slide", step_slide},
    {"line", step_line},
    {"pick", step_pick},
    {"answer", step_answer},
    {"quit", step_quit},
};

void run_step(GuestContext& c, ScriptRunner& runner, std::string_view text) {
    const auto [name, arguments] = split_step(text);
    for (const StepRow& row : kSteps)
        if (row.name == name) return row.run(ScriptStep{c, runner, text, name, arguments});
    fmt::print("unknown script step: {}\n", text);
}

}  // namespace

std::atomic<std::size_t> SCRIPT_STEPS_LEFT{0};

void run_script_steps(GuestContext& c) {
    ScriptRunner& runner = *c.host->script;
    while (!runner.steps.empty() && Clock::now() >= runner.deadline) {
        const std::string text = std::move(runner.steps.front());
        runner.steps.pop_front();
        SCRIPT_STEPS_LEFT.store(runner.steps.size());
        run_step(c, runner, text);
    }
}

// Inside the script runner: the step being run, the argument conventions
// every step shares, and the steps themselves, one group per file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/glide/glide.h"
#include "host/script/script.h"

struct GuestContext;
struct MenuNode;

// A kept or captured picture: RGB888, top row first.
using ScriptShot = RgbPicture;

// The name of every step, as the runner knows them; a script naming another
// is refused before it runs.
inline constexpr std::string_view STEP_NAMES[] = {
    "wait",    "look",  "shot",    "window",  "stats",   "move",     "click",     "key",    "type",   "stick",
    "peek",    "expect", "changed", "varied", "bright",  "blended",  "copied",    "noisy",  "poke",   "hold",
    "trigger", "pad",   "audio",   "fps",     "profile", "hits",     "command",   "menu",   "stack",  "alt",
    "launcher", "menu-quit", "record", "dialog", "press", "slide",   "line",      "pick",   "answer", "quit",
};

// One step being run: its whole text, its name (before the first ":") and its
// argument text (everything after it).
struct ScriptStep {
    GuestContext& c;
    ScriptRunner& runner;
    std::string_view text, name, arguments;
};

// A step's name is everything before its first ":", its argument text
// everything after it (empty without ":").
struct StepParts {
    std::string_view name, arguments;
};
StepParts split_step(std::string_view text);

// Numbers as steps write them: decimal is ASCII digits after an optional "+"
// (signed decimal also "-"), hexadecimal is digits 0-9a-fA-F after an
// optional "+" and without "0x"; either must fit the width.  Real numbers are
// the usual decimal floating-point form, "inf" and "NaN" included.
std::optional<uint64_t> parse_decimal(std::string_view text, unsigned bits);
std::optional<int64_t> parse_signed_decimal(std::string_view text, unsigned bits);
std::optional<uint64_t> parse_hex(std::string_view text, unsigned bits);
std::optional<double> parse_real(std::string_view text);

// The comma-separated values of a step's argument text.  A missing value
// takes the caller's default quietly; a malformed one prints one line naming
// the step and the value before the default is used, so a typo in a script
// shows.
class StepArguments {
public:
    StepArguments(std::string_view step, std::string_view arguments);
    std::string_view value(std::size_t i) const { return i < values_.size() ? values_[i] : std::string_view{}; }
    bool given(std::size_t i) const { return !value(i).empty(); }
    uint64_t decimal(std::size_t i, unsigned bits, uint64_t fallback) const;
    int64_t signed_decimal(std::size_t i, unsigned bits, int64_t fallback) const;
    uint64_t hex(std::size_t i, unsigned bits, uint64_t fallback) const;
    double real(std::size_t i, double fallback) const;

private:
    void report(std::size_t i, const std::string& kind, const std::string& fallback) const;
    std::string_view step_;
    std::vector<std::string_view> values_;
};

// The text of a number written without a precision: the shortest form that
// reads back as the same number (20 as "20", 12.5 as "12.5").
std::string shortest(double value);

// A file named by a step goes into the output folder: a name holding "/",
// "\" or ".." is refused with a line saying so.
bool usable_file_name(const ScriptStep& step, std::string_view name);
std::string output_path(const ScriptRunner& runner, std::string_view name, std::string_view extension);

// A check's verdict and the line it prints.
struct CheckOutcome {
    bool passed = false;
    std::string line;
};
// Prints the line; a failed check ends the process with exit code 3, with
// standard output flushed so the line survives a pipe.
void finish_check(const CheckOutcome& outcome);

// Pictures and the checks on them.
std::optional<ScriptShot> capture_frame(GuestContext& c);
void store_shot(const std::string& name, ScriptShot shot);
std::optional<ScriptShot> get_shot(std::string_view name);
double noisiest_shot(std::string_view prefix);
std::vector<double> luma_grid(const ScriptShot& picture, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
double changed_fraction(const ScriptShot& a, const ScriptShot& b);
struct LumaMeasure {
    double mean = 0, spread = 0;
};
LumaMeasure measure_luma(const std::vector<double>& samples);
double static_fraction(const ScriptShot& picture);
unsigned count_colours(const ScriptShot& picture);

CheckOutcome check_changed(const ScriptStep& step, const std::optional<ScriptShot>& current);
CheckOutcome check_luma(const ScriptStep& step, const std::optional<ScriptShot>& current);  // varied, bright
CheckOutcome check_noisy(const ScriptStep& step);
CheckOutcome check_blended(const ScriptStep& step, const std::optional<GlideFrameStats>& glide);
CheckOutcome check_copied(const ScriptStep& step, const std::optional<GlideFrameStats>& glide);
CheckOutcome check_expect(const ScriptStep& step);

// The steps, each run by the dispatcher with the step's text.
void step_look(const ScriptStep& step);
void step_shot(const ScriptStep& step);
void step_window(const ScriptStep& step);
// "shot" and "window" with the picture they took; false when the picture
// couldn't be written (write_png has said why), which the steps turn into
// the end of the run with EXIT_SCRIPT_FILE_NOT_SAVED.  No picture at all is
// no failure: the line says so.
bool save_shot(const ScriptStep& step, std::optional<ScriptShot> picture);
bool save_window(const ScriptStep& step, const std::optional<RgbPicture>& picture);
void step_fps(const ScriptStep& step);
// The "fps" report with the Glide figures it read (none while Glide is not open).
void print_frame_report(const ScriptStep& step, const std::optional<GlideFrameStats>& glide);
void step_profile(const ScriptStep& step);
void step_hits(const ScriptStep& step);
void step_stack(const ScriptStep& step);
void step_peek(const ScriptStep& step);
void step_poke(const ScriptStep& step);
void step_move(const ScriptStep& step);
void step_click(const ScriptStep& step);
void step_key(const ScriptStep& step);
void step_type(const ScriptStep& step);
void step_command(const ScriptStep& step);
void step_alt(const ScriptStep& step);
void step_stick(const ScriptStep& step);
void step_hold(const ScriptStep& step);
void step_trigger(const ScriptStep& step);
void step_pad(const ScriptStep& step);
void step_stats(const ScriptStep& step);
// The window menu and the topmost runtime dialog.
void step_menu(const ScriptStep& step);
void step_pick(const ScriptStep& step);
void step_dialog(const ScriptStep& step);
void step_press(const ScriptStep& step);
void step_slide(const ScriptStep& step);
void step_line(const ScriptStep& step);
// The menu tree, one line a node, each node before its children.
void dump_menu(const std::vector<MenuNode>& nodes, unsigned depth);

// Pictures for the script: the current picture, the kept ones, the checks
// that measure them, and the steps that save them as PNG files.
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host.h"
#include "host/script/png.h"
#include "host/script/steps.h"
#include "host/vga/vga.h"
#include "host/video/capture.h"
#include "host/video/window.h"
#include "sys/process.h"

namespace {

constexpr uint32_t kLogicalWidth = 640, kLogicalHeight = 480;

// Kept pictures by name; used on the game thread only, never emptied.
thread_local std::map<std::string, ScriptShot, std::less<>> SHOTS;

bool has_pixels(const ScriptShot& picture) {
    return picture.width != 0 && picture.height != 0 &&
           picture.rgb.size() / 3 / picture.width >= picture.height;
}

// A real number as a rectangle coordinate: cut to a whole number in 0..2^32-1.
uint32_t coordinate(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

// A picture the script asked for that couldn't be written (write_png has
// said why) fails the run.
[[noreturn]] void end_unsaved() { process_exit(EXIT_SCRIPT_FILE_NOT_SAVED); }

}  // namespace

std::optional<ScriptShot> capture_frame(GuestContext& c) {
    if (auto picture = capture_screen_rgb(c)) return picture;
    if (!c.host->machine_tick) return std::nullopt;
    auto frame = frame_to_rgb565(c);
    if (!frame) return std::nullopt;
    return ScriptShot{FRAME_WIDTH, FRAME_HEIGHT, rgb565_to_rgb888(frame->pixels)};
}

void store_shot(const std::string& name, ScriptShot shot) { SHOTS.insert_or_assign(name, std::move(shot)); }

std::optional<ScriptShot> get_shot(std::string_view name) {
    auto it = SHOTS.find(name);
    if (it == SHOTS.end()) return std::nullopt;
    return it->second;
}

double noisiest_shot(std::string_view prefix) {
    double most = 0;
    for (const auto& [name, shot] : SHOTS)
        if (name.starts_with(prefix)) most = std::max(most, static_fraction(shot));
    return most;
}

std::vector<double> luma_grid(const ScriptShot& picture, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<double> samples;
    if (!has_pixels(picture)) return samples;
    const uint64_t rows_end = std::min<uint64_t>(uint64_t{y} + h, kLogicalHeight);
    const uint64_t columns_end = std::min<uint64_t>(uint64_t{x} + w, kLogicalWidth);
    const double row_scale = static_cast<double>(picture.height) / kLogicalHeight;
    const double column_scale = static_cast<double>(picture.width) / kLogicalWidth;
    // Nearest-pixel sampling: a 640x480 picture is read pixel for pixel.
    auto pick = [](double scale, uint64_t logical, uint32_t size) {
        double v = std::floor(scale * (static_cast<double>(logical) + 0.5));
        return static_cast<uint32_t>(std::clamp(v, 0.0, static_cast<double>(size - 1)));
    };
    for (uint64_t r = y; r < rows_end; ++r) {
        const uint64_t row = pick(row_scale, r, picture.height);
        for (uint64_t col = x; col < columns_end; ++col) {
            const uint8_t* p = &picture.rgb[(row * picture.width + pick(column_scale, col, picture.width)) * 3];
            // 0.299 R + 0.587 G + 0.114 B, in whole thousandths first so that
            // a grey level measures exactly itself (128, not 127.99999...).
            samples.push_back((299.0 * p[0] + 587.0 * p[1] + 114.0 * p[2]) / 1000.0);
        }
    }
    return samples;
}

double changed_fraction(const ScriptShot& a, const ScriptShot& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.size() < 3) return 1.0;
    const std::size_t pixels = a.rgb.size() / 3;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels * 3; i += 3)
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++differing;
    return static_cast<double>(differing) / static_cast<double>(pixels);
}

LumaMeasure measure_luma(const std::vector<double>& samples) {
    const double n = static_cast<double>(std::max<std::size_t>(samples.size(), 1));
    double sum = 0;
    for (double s : samples) sum += s;
    const double mean = sum / n;
    double squares = 0;
    for (double s : samples) squares += (s - mean) * (s - mean);
    return {mean, std::sqrt(squares / n)};
}

double static_fraction(const ScriptShot& picture) {
    const std::vector<double> samples = luma_grid(picture, 120, 120, 400, 240);
    std::size_t jumps = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i)
        if (std::abs(samples[i] - samples[i + 1]) > 60) ++jumps;
    const double divisor = samples.size() < 3 ? 2.0 : static_cast<double>(samples.size());
    return static_cast<double>(jumps) / divisor;
}

unsigned count_colours(const ScriptShot& picture) {
    std::unordered_set<uint32_t> colours;
    for (std::size_t i = 0; i + 2 < picture.rgb.size() && colours.size() <= 255; i += 3)
        colours.insert(uint32_t{picture.rgb[i]} << 16 | uint32_t{picture.rgb[i + 1]} << 8 | picture.rgb[i + 2]);
    return static_cast<unsigned>(colours.size());
}

CheckOutcome check_changed(const ScriptStep& step, const std::optional<ScriptShot>& current) {
    const StepArguments args(step.text, step.arguments);
    const std::string_view name = args.value(0);
    const double percent = args.real(1, 20.0);
    const auto kept = get_shot(name);
    const double value = kept && current ? 100.0 * changed_fraction(*kept, *current) : 0.0;
    if (value < percent)
        return {false, fmt::format("expect failed: only {:.1f}% of the screen changed from {}, not {}%", value, name,
                                   shortest(percent))};
    return {true, fmt::format("changed {:.1f}% from {}: ok", value, name)};
}

CheckOutcome check_luma(const ScriptStep& step, const std::optional<ScriptShot>& current) {
    const StepArguments args(step.text, step.arguments);
    const uint32_t x = coordinate(args.real(0, 0)), y = coordinate(args.real(1, 0));
    const uint32_t w = coordinate(args.real(2, 0)), h = coordinate(args.real(3, 0));
    const double min = args.real(4, 0);
    double value = 0;
    if (current) {
        const LumaMeasure m = measure_luma(luma_grid(*current, x, y, w, h));
        value = step.name == "varied" ? m.spread : m.mean;
    }
    if (min > value)
        return {false, fmt::format("expect failed: {} {} measured {:.1f}", step.name, step.arguments, value)};
    return {true, fmt::format("{} {} measured {:.1f}: ok", step.name, step.arguments, value)};
}

CheckOutcome check_noisy(const ScriptStep& step) {
    const std::string_view prefix = step.arguments;
    const double value = noisiest_shot(prefix);
    if (value < 0.15)
        return {false, fmt::format("expect failed: no shot {}* shows static (most {:.0f}%)", prefix, 100 * value)};
    return {true, fmt::format("noisy {}: {:.0f}% static: ok", prefix, 100 * value)};
}

CheckOutcome check_blended(const ScriptStep& step, const std::optional<GlideFrameStats>& glide) {
    const uint64_t min = StepArguments(step.text, step.arguments).decimal(0, 64, 1);
    const uint64_t count = glide ? glide->blended_last : 0;
    if (count < min)
        return {false, fmt::format("expect failed: the last frame blended {} pixels of 2D, not {}", count, min)};
    return {true, fmt::format("blended {} pixels: ok", count)};
}

CheckOutcome check_copied(const ScriptStep& step, const std::optional<GlideFrameStats>& glide) {
    const uint64_t max = StepArguments(step.text, step.arguments).decimal(0, 64, ~uint64_t{0});
    const uint64_t count = glide ? glide->copied_last : 0;
    if (count > max)
        return {false, fmt::format("expect failed: the last frame copied {} pixels of 2D, more than {}", count, max)};
    return {true, fmt::format("copied {} pixels: ok", count)};
}

void step_look(const ScriptStep& step) {
    if (auto picture = capture_frame(step.c)) store_shot(std::string(step.arguments), std::move(*picture));
}

void step_shot(const ScriptStep& step) {
    if (usable_file_name(step, step.arguments) && !save_shot(step, capture_frame(step.c))) end_unsaved();
}

bool save_shot(const ScriptStep& step, std::optional<ScriptShot> picture) {
    const std::string_view name = step.arguments;
    if (!picture || picture->width == 0 || picture->height == 0) {
        fmt::print("no frame yet for {}\n", name);
        return true;
    }
    const bool saved = write_png(output_path(step.runner, name, "png"), picture->width, picture->height, picture->rgb);
    if (saved)
        fmt::print("frame {} saved as {}.png, {} colours\n", ddraw_frame_count(step.c), name, count_colours(*picture));
    store_shot(std::string(name), std::move(*picture));
    return saved;
}

void step_window(const ScriptStep& step) {
    if (!usable_file_name(step, step.arguments)) return;
    GameWindow* window = step.c.host->window.get();
    if (!save_window(step, window ? read_window_rgb(*window) : std::nullopt)) end_unsaved();
}

bool save_window(const ScriptStep& step, const std::optional<RgbPicture>& picture) {
    const std::string_view name = step.arguments;
    if (!picture || picture->width == 0 || picture->height == 0) {
        fmt::print("no window drawn with OpenGL for {}\n", name);
        return true;
    }
    if (!write_png(output_path(step.runner, name, "png"), picture->width, picture->height, picture->rgb)) return false;
    fmt::print("window saved as {}.png\n", name);
    return true;
}

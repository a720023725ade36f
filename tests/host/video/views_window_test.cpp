// The runtime-drawn views in a real game window on an X server (Xvfb):
// pictures compared with references painted here from the layouts and the
// font's glyphs, and input from xdotool and from pushed SDL events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host.h"
#include "host/pc/pc.h"
#include "host/script/png_oracle.h"
#include "host/script/script.h"
#include "host/video/capture.h"
#include "host/video/controls.h"
#include "host/video/dialog.h"
#include "host/video/menu.h"
#include "host/video/menu_nodes.h"
#include "host/video/present.h"
#include "host/video/window.h"
#include "support/game_window_fixture.h"
#include "support/scoped_sdl_env.h"
#include "support/sdl_events.h"
#include "support/temp_folder.h"
#include "support/test_system.h"
#include "support/window_tools.h"
#include "support/xwd.h"
#include "sys/guest_memory.h"
#include "sys/sdl.h"

namespace {

using namespace std::chrono_literals;

// A modal view that never ends would hold the test until ctest's timeout:
// this ends the process with a line instead.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return stopped_; })) {
                  std::fprintf(stderr, "the view was still open after %lld s\n", (long long)limit.count());
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool stopped_ = false;
    std::thread thread_;
};

// The font as the SDL in use draws it: each printable ASCII glyph read back
// from a software renderer.
class Glyphs {
public:
    Glyphs() {
        SDL_Surface* surface = SDL(SDL_CreateSurface)(95 * 8, 8, SDL_PIXELFORMAT_ABGR8888);
        SDL_Renderer* r = SDL(SDL_CreateSoftwareRenderer)(surface);
        SDL(SDL_SetRenderDrawColor)(r, 0, 0, 0, 255);
        SDL(SDL_RenderClear)(r);
        SDL(SDL_SetRenderDrawColor)(r, 255, 255, 255, 255);
        std::string all;
        for (char ch = 32; ch < 127; ++ch) all += ch;
        SDL(SDL_RenderDebugText)(r, 0, 0, all.c_str());
        SDL(SDL_FlushRenderer)(r);
        for (int g = 0; g < 95; ++g)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const uint8_t* p = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + (g * 8 + x) * 4;
                    bits_[g][y][x] = p[0] > 127;
                }
        SDL(SDL_DestroyRenderer)(r);
        SDL(SDL_DestroySurface)(surface);
    }
    bool at(char ch, int x, int y) const {
        const int g = (ch >= 32 && ch < 127) ? ch - 32 : '?' - 32;
        return bits_[g][y][x];
    }
    int lit() const {
        int n = 0;
        for (const auto& g : bits_)
            for (const auto& row : g)
                for (bool b : row) n += b;
        return n;
    }

private:
    bool bits_[95][8][8] = {};
};

struct Colour {
    int r, g, b, a;
};
const Colour VEIL_LIST{0, 0, 0, 110}, VEIL_QUESTION{0, 0, 0, 150}, PANEL{20, 24, 32, 235}, BORDER{150, 160, 180, 255},
    TITLE{255, 220, 120, 255}, TEXT{230, 230, 230, 255}, ACCENT{255, 220, 120, 255}, HIGHLIGHT{230, 180, 70, 255},
    DARK{20, 20, 20, 255}, GREY_TEXT{190, 196, 210, 255}, GREY{110, 116, 130, 255}, SEPARATOR{70, 78, 96, 255},
    IDLE_BUTTON{60, 66, 82, 255};

// What a view should look like in a 640x480 window: the 2D drawing blended
// as SDL blends, onto the game picture (SDL renderer) or onto a clear
// overlay that is then laid over the picture (OpenGL).
class Reference {
public:
    Reference(const std::vector<uint8_t>& picture, bool overlay) : picture_(picture), overlay_(overlay) {
        pixels_.resize(640 * 480);
        for (size_t i = 0; i < pixels_.size(); ++i)
            pixels_[i] = overlay ? Px{0, 0, 0, 0}
                                 : Px{float(picture[i * 3]), float(picture[i * 3 + 1]), float(picture[i * 3 + 2]), 1};
    }

    void fill(float x, float y, float w, float h, Colour c) {
        for (int py = whole(y); py < whole(y + h); ++py)
            for (int px = whole(x); px < whole(x + w); ++px) blend(px, py, c);
    }
    // Lines here are level or upright, both ends drawn.
    void line(float x1, float y1, float x2, float y2, Colour c) {
        ASSERT_TRUE(x1 == x2 || y1 == y2);
        for (int py = whole(std::min(y1, y2)); py <= whole(std::max(y1, y2)); ++py)
            for (int px = whole(std::min(x1, x2)); px <= whole(std::max(x1, x2)); ++px) blend(px, py, c);
    }
    void text(const Glyphs& font, float x, float y, const std::string& s, Colour c, int scale = 1) {
        for (size_t i = 0; i < s.size(); ++i)
            for (int gy = 0; gy < 8; ++gy)
                for (int gx = 0; gx < 8; ++gx) {
                    if (!font.at(s[i], gx, gy)) continue;
                    const int ox = whole(scale * (x + float(i * 8 + size_t(gx)))),
                              oy = whole(scale * (y + float(gy)));
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx) blend(ox + sx, oy + sy, c);
                }
    }
    void border(float x, float y, float w, float h, Colour c) {
        line(x, y, x + w - 1, y, c);
        line(x, y + h - 1, x + w - 1, y + h - 1, c);
        line(x, y, x, y + h - 1, c);
        line(x + w - 1, y, x + w - 1, y + h - 1, c);
    }

    std::vector<uint8_t> rgb() const {
        std::vector<uint8_t> out(640 * 480 * 3);
        for (size_t i = 0; i < pixels_.size(); ++i) {
            const Px& p = pixels_[i];
            for (int k = 0; k < 3; ++k) {
                const float under = overlay_ ? float(picture_[i * 3 + size_t(k)]) * (1 - p.a) : 0;
                out[i * 3 + size_t(k)] = uint8_t(std::clamp(std::lround(p.c[k] + under), 0L, 255L));
            }
        }
        return out;
    }

private:
    struct Px {
        float c[3];
        float a;
    };
    static int whole(float v) {
        EXPECT_EQ(v, std::floor(v)) << "the reference draws on whole pixels only";
        return int(v);
    }
    void blend(int x, int y, Colour c) {
        if (x < 0 || y < 0 || x >= 640 || y >= 480) return;
        Px& p = pixels_[size_t(y) * 640 + size_t(x)];
        const float a = float(c.a) / 255;
        const int src[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) p.c[k] = float(src[k]) * a + p.c[k] * (1 - a);
        p.a = a + p.a * (1 - a);
    }

    std::vector<Px> pixels_;
    std::vector<uint8_t> picture_;
    bool overlay_;
};

void paint_panel(Reference& ref, const Glyphs& font, Colour veil, float x, float y, float w, float h, float title_x,
                 float title_y, const std::string& title) {
    ref.fill(0, 0, 640, 480, veil);
    ref.fill(x, y, w, h, PANEL);
    ref.border(x, y, w, h, BORDER);
    ref.text(font, std::floor(title_x / 2), title_y / 2, title, TITLE, 2);
}

void paint_list_view(Reference& ref, const Glyphs& font, const DialogView& view, uint64_t focus) {
    const DialogLayout l = layout_dialog_view(view);
    paint_panel(ref, font, VEIL_LIST, l.panel_x, l.panel_y, l.panel_width, l.panel_height, l.title_x, l.title_y,
                view.title);
    for (uint64_t i = 0; i < view.rows.size(); ++i) {
        const DialogRow& row = view.rows[i];
        const float top = l.panel_y + 40 + float(i) * l.row_height;
        const float line = std::floor(top + (l.row_height - 8) / 2);
        Colour text = TEXT, accent = ACCENT;
        if (i == focus && row.selectable) {
            ref.fill(l.panel_x + 4, top, l.panel_width - 8, l.row_height, HIGHLIGHT);
            text = accent = DARK;
        } else if (!row.selectable) {
            text = accent = std::holds_alternative<TextRow>(row.kind) ? GREY_TEXT : GREY;
        }
        std::string label = row.label;
        if (auto* check = std::get_if<CheckRow>(&row.kind)) label = (check->ticked ? "[x] " : "[ ] ") + label;
        if (auto* choice = std::get_if<LineRow>(&row.kind)) label = (choice->selected ? "> " : "  ") + label;
        ref.text(font, l.panel_x + 10, line, label, text);
        if (auto* choice = std::get_if<ChoiceRow>(&row.kind)) {
            float x = l.panel_x + l.panel_width - 10;
            for (const std::string& e : choice->entries) x -= float(e.size() + 2) * 8;
            for (uint64_t j = 0; j < choice->entries.size(); ++j) {
                const float width = float(choice->entries[j].size() + 2) * 8;
                const bool chosen = choice->selected == j;
                if (chosen) ref.border(x, top + 1, width, l.row_height - 2, accent);
                ref.text(font, x + 8, line, choice->entries[j], chosen ? accent : text);
                x += width;
            }
        }
        if (auto* slider = std::get_if<SliderRow>(&row.kind)) {
            const float t = l.panel_x + l.panel_width - 210;
            ref.line(t, top + l.row_height / 2, t + 160, top + l.row_height / 2, text);
            const float offset =
                slider->minimum < slider->maximum
                    ? std::round(float(slider->value - slider->minimum) / float(slider->maximum - slider->minimum) * 160)
                    : 0;
            ref.fill(t + offset - 2, top + 2, 5, l.row_height - 4, accent);
            ref.text(font, t + 168, line, std::to_string(slider->value), accent);
        }
    }
}

void paint_menu(Reference& ref, const Glyphs& font, const MenuLayout& l, uint64_t selected) {
    paint_panel(ref, font, VEIL_LIST, l.panel_x, l.panel_y, l.panel_width, l.panel_height, l.title_x, l.title_y,
                l.title);
    for (uint64_t j = 0; j < l.rows.size(); ++j) {
        const MenuRow& row = l.rows[j];
        const float top = l.panel_y + 40 + 18 * float(j);
        if (row.separator) {
            ref.line(l.panel_x + 8, top + 9, l.panel_x + l.panel_width - 9, top + 9, SEPARATOR);
            continue;
        }
        Colour text = row.selectable ? TEXT : GREY;
        if (j == selected && row.selectable) {
            ref.fill(l.panel_x + 4, top, l.panel_width - 8, 18, HIGHLIGHT);
            text = DARK;
        }
        ref.text(font, l.panel_x + 10, top + 5, row.label, text);
        ref.text(font, l.panel_x + l.panel_width - 10 - 8 * float(row.right_text.size()), top + 5, row.right_text, text);
    }
}

void paint_question(Reference& ref, const Glyphs& font, const QuestionLayout& l, const std::string& title,
                    const std::string& yes, const std::string& no, unsigned selected) {
    paint_panel(ref, font, VEIL_QUESTION, l.panel_x, l.panel_y, l.panel_width, l.panel_height, l.title_x, l.title_y,
                title);
    for (const QuestionLine& line : l.lines) ref.text(font, line.x, line.y, line.text, TEXT);
    auto button = [&](float x, float y, const std::string& label, bool on) {
        ref.fill(x, y, 160, 32, on ? HIGHLIGHT : IDLE_BUTTON);
        ref.text(font, std::floor(x + (160 - 8 * float(label.size())) / 2), std::floor(y + 12), label, on ? DARK : TEXT);
    };
    button(l.yes_x, l.yes_y, yes, selected == 0);
    button(l.no_x, l.no_y, no, selected == 1);
}

// Pixels whose channels differ from the reference by more than the
// tolerance: SDL blends in integers, OpenGL rounds once more.
constexpr int TOLERANCE = 4;
size_t differing(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, std::string* first) {
    if (got.size() != want.size()) return std::max(got.size(), want.size());
    size_t n = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i]) - int(want[i])) > TOLERANCE) {
            if (n++ == 0 && first)
                *first = fmt::format("first at ({}, {}) channel {}: {} where {} was painted", i / 3 % 640, i / 3 / 640,
                                     i % 3, got[i], want[i]);
        }
    return n;
}

// An X window's pixels as xwd writes them, when it is 640x480.
std::optional<std::vector<uint8_t>> read_xwd_640x480(const std::string& path) {
    std::optional<XwdPicture> picture = read_xwd(path);
    if (!picture || picture->width != 640 || picture->height != 480) return std::nullopt;
    return std::move(picture->rgb);
}

// The game picture under every view: four upright bands of full colours,
// which every road from RGB565 to 8 bits gives exactly.
Rgb565Frame game_picture() {
    static constexpr uint16_t bands[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Rgb565Frame frame;
    for (unsigned y = 0; y < FRAME_HEIGHT; ++y)
        for (unsigned x = 0; x < FRAME_WIDTH; ++x) frame.pixels[y * FRAME_WIDTH + x] = bands[x / 160];
    return frame;
}
std::vector<uint8_t> game_picture_rgb() {
    const Rgb565Frame frame = game_picture();
    return rgb565_to_rgb888(frame.pixels);
}

std::vector<MenuNode> game_menu() {
    MenuNode line;
    line.separator = true;
    return {menu_popup("File", {menu_item("Open", 101, "Ctrl+O"), menu_item("Save", 102, "", true)}),
            menu_popup("Options", {menu_item("Sound", 301, "", false, true), menu_item("Detail", 302)}), line,
            menu_item("Help", 401, "F1", true)};
}

// Every kind of row, with grey ones between.
DialogView every_row_view() {
    return DialogView{"Game options",
                      {DialogRow{TextRow{}, "Choose how the game plays", false},
                       DialogRow{ButtonRow{}, "Restore defaults", true},
                       DialogRow{CheckRow{true}, "Sound effects", true},
                       DialogRow{CheckRow{false}, "Subtitles", false},
                       DialogRow{ChoiceRow{{"Low", "Medium", "High"}, 1}, "Detail", true},
                       DialogRow{SliderRow{0, 100, 30}, "Music", true},
                       DialogRow{LineRow{true}, "Slot one", true},
                       DialogRow{LineRow{false}, "Slot two", true},
                       DialogRow{ButtonRow{}, "Network", false}}};
}

class ViewsInAWindow : public GameWindowFixture {
protected:
    ViewsInAWindow() : GameWindowFixture("views test", 5s) {}

    // Opens the window with that back end at 640x480 over the game picture.
    // Under Wine the SDL renderer draws through OpenGL: Wine's Direct3D 11
    // swap chain under X now and then drops a lone picture presented a
    // while after the window opened (the X window keeps the one before until
    // the next present), the more often the busier the machine, where
    // Windows shows every presented picture.
    void open(const char* glide) {
        test_system::set_env("RECOMP_GLIDE", glide);
        if (test_system::under_wine() && std::string(glide) == "cpu")
            render_driver_.emplace("SDL_RENDER_DRIVER", "opengl");
        park_pointer();
        open_window();
        ASSERT_TRUE(host().window);
        ASSERT_EQ(window().uses_opengl(), std::string(glide) == "gpu");
        ASSERT_TRUE(resize(640, 480));
        show(game_picture());
    }
    // Frames of the dialog view until the condition holds or 5 s pass; the
    // events they gave.
    std::vector<DialogEvent> poll_view(const DialogView& view, DialogFocus& focus,
                                       const std::function<bool(const std::vector<DialogEvent>&)>& enough) {
        std::vector<DialogEvent> all;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!enough(all) && std::chrono::steady_clock::now() < until) {
            auto events = poll_dialog_view(c, view, focus);
            all.insert(all.end(), events.begin(), events.end());
        }
        return all;
    }
    Glyphs font_;
    std::optional<ScopedSdlEnv> render_driver_;
};

TEST_F(ViewsInAWindow, TheFontIsReadBack) {
    ASSERT_NO_FATAL_FAILURE(open("gpu"));
    Glyphs font;
    EXPECT_GT(font.lit(), 500);
    EXPECT_FALSE(font.at(' ', 3, 3));
}

TEST_F(ViewsInAWindow, ScriptModeSavesEachViewAsTheLayoutsAndTheFontDrawIt) {
    ASSERT_NO_FATAL_FAILURE(open("gpu"));
    TempFolder out;
    host().script.reset(new ScriptRunner("wait:60", out.path().string()));
    host().script->answer = false;
    const std::string text = "The game is still running. Leave it now and lose what has not been saved?";

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ask_question(c, "Quit", text, "Leave", "Stay"));
    EXPECT_EQ(show_menu(c, "Skyrend", game_menu()), std::nullopt);
    snapshot_dialog_view(c, every_row_view(), "dialog-65");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "question: Quit Stay\nquestion saved as question.png\nmenu saved as menu.png\n"
              "dialog saved as dialog-65.png\n");

    struct Shot {
        const char* file;
        std::function<void(Reference&)> paint;
    } shots[] = {
        {"question.png",
         [&](Reference& r) { paint_question(r, font_, layout_question("Quit", text), "Quit", "Leave", "Stay", 1); }},
        {"menu.png", [&](Reference& r) { paint_menu(r, font_, menu_rows("Skyrend", game_menu(), false), 0); }},
        {"dialog-65.png", [&](Reference& r) { paint_list_view(r, font_, every_row_view(), 1); }},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        const Decoded png = read_with_libpng((out.path() / shot.file).string());
        ASSERT_EQ(png.width, 640u);
        ASSERT_EQ(png.height, 480u);
        Reference ref(game_picture_rgb(), true);
        shot.paint(ref);
        std::string first;
        EXPECT_EQ(differing(png.rgb, ref.rgb(), &first), 0u) << first;
    }
    EXPECT_EQ(window().last_source, 2) << "the next presentation draws the game again";
}

TEST_F(ViewsInAWindow, WithoutAWindowAScriptGetsItsAnswerAndNoPicture) {
    test_system::set_env("RECOMP_HEADLESS", "1");
    open_game_window(c);
    ASSERT_FALSE(host().window);
    TempFolder out;
    host().script.reset(new ScriptRunner("wait:60", out.path().string()));
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ask_question(c, "Quit", "Leave the game?", "Leave", "Stay"));
    EXPECT_EQ(show_menu(c, "Skyrend", game_menu()), std::nullopt);
    snapshot_dialog_view(c, every_row_view(), "dialog-65");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "question: Quit Leave\n");
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// The SDL renderer's picture is read back through the renderer: each view's
// picture is saved, and the window shows the same.
TEST_F(ViewsInAWindow, TheSdlRendererShowsAndSavesTheSamePictures) {
    ASSERT_NO_FATAL_FAILURE(open("cpu"));
    TempFolder out;
    host().script.reset(new ScriptRunner("wait:60", out.path().string()));
    const QuestionLayout question = layout_question("Quit", "Leave the game?");
    struct View {
        const char* what;
        std::function<void()> draw;
        std::function<void(Reference&)> paint;
        const char* file;
    } views[] = {
        {"question", [&] { snapshot_question(c, "Quit", "Leave the game?", "Leave", "Stay"); },
         [&](Reference& r) { paint_question(r, font_, question, "Quit", "Leave", "Stay", 1); }, "question"},
        {"dialog", [&] { snapshot_dialog_view(c, every_row_view(), "dialog-1"); },
         [&](Reference& r) { paint_list_view(r, font_, every_row_view(), 1); }, "dialog-1"},
        {"menu", [&] { snapshot_menu(c, "Skyrend", game_menu()); },
         [&](Reference& r) { paint_menu(r, font_, menu_rows("Skyrend", game_menu(), false), 0); }, "menu"},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.what);
        ::testing::internal::CaptureStdout();
        view.draw();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  std::string(view.what) + " saved as " + view.file + ".png\n");
        Reference ref(game_picture_rgb(), false);
        view.paint(ref);
        const std::vector<uint8_t> want = ref.rgb();
        std::string first;
        const std::filesystem::path png = out.path() / (std::string(view.file) + ".png");
        ASSERT_TRUE(std::filesystem::exists(png));
        const Decoded saved = read_with_libpng(png.string());
        ASSERT_EQ(saved.width, 640u);
        ASSERT_EQ(saved.height, 480u);
        EXPECT_EQ(differing(saved.rgb, want, &first), 0u) << "the saved picture: " << first;
        // The X server may take a moment to show what was presented.
        size_t off = 0;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const std::string file = (out.path() / "window.xwd").string();
            ASSERT_EQ(run_x_tool({"xwd", "-silent", "-name", host().game_name, "-out", file}), 0);
            auto seen = read_xwd_640x480(file);
            ASSERT_TRUE(seen) << "xwd gave no 640x480 window of 32-bit pixels";
            off = differing(*seen, want, &first);
            if (off == 0) break;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(off, 0u) << "the window: " << first;
    }
    // An SDL without the read-back: one line says so, and no file is written.
    std::filesystem::remove(out.path() / "menu.png");
    window().sdl.SDL_RenderReadPixels = nullptr;
    ::testing::internal::CaptureStdout();
    snapshot_menu(c, "Skyrend", game_menu());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "menu not saved as menu.png: the game window can't be read back\n");
    EXPECT_FALSE(std::filesystem::exists(out.path() / "menu.png"));
}

TEST_F(ViewsInAWindow, AQuestionIsAnsweredFromTheKeyboardAndTheMouse) {
    ASSERT_NO_FATAL_FAILURE(open("gpu"));
    const Watchdog watchdog(60s);
    struct Case {
        std::vector<std::string> commands;
        bool answer;
    } cases[] = {
        {{"key", "Return"}, false},
        {{"key", "--delay", "30", "Left", "Return"}, true},
        {{"key", "--delay", "30", "Tab", "Tab", "space"}, false},
        {{"mousemove", "--window", "%1", "220", "268", "click", "1"}, true},
        {{"mousemove", "--window", "%1", "220", "268", "click", "3", "key", "Escape"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.commands[k.commands.size() - 1]);
        const test_system::Child driver = start_xdotool(k.commands);
        EXPECT_EQ(run_question(c, "Quit", "Leave the game?", "Leave", "Stay"), k.answer);
        EXPECT_EQ(finish_program(driver), 0);
        EXPECT_TRUE(host().window);
    }
}

TEST_F(ViewsInAWindow, TheDialogViewFollowsKeysAndClicks) {
    ASSERT_NO_FATAL_FAILURE(open("gpu"));
    const DialogView view = every_row_view();
    const DialogLayout l = layout_dialog_view(view);
    DialogFocus focus;
    begin_dialog_input(c, focus);
    auto centre_y = [&](uint64_t row) {
        return std::to_string(int(l.panel_y + 40 + float(row) * l.row_height + l.row_height / 2));
    };
    const std::string x = std::to_string(int(l.panel_x + 60));
    const auto got_one = [](const std::vector<DialogEvent>& e) { return !e.empty(); };

    // Down from the button to the ticked check, then past the grey one to
    // the choice; Right adjusts it and Return activates it on its release.
    test_system::Child driver = start_xdotool({"key", "--delay", "30", "Down", "Down", "Right", "Return"});
    auto events = poll_view(view, focus, [](const std::vector<DialogEvent>& e) { return e.size() >= 2; });
    EXPECT_EQ(events, (std::vector<DialogEvent>{{DialogEvent::Adjust, 1, 4, 0}, {DialogEvent::Activate, 0, 4, 0}}));
    EXPECT_EQ(finish_program(driver), 0);

    // Down on one row and up on another gives nothing; a click gives Activate.
    driver = start_xdotool({"mousemove", "--window", "%1", x, centre_y(1), "mousedown", "1", "mousemove", "--window", "%1",
                      x, centre_y(2), "mouseup", "1"});
    EXPECT_EQ(finish_program(driver), 0);
    events = poll_view(view, focus, [n = 0](const std::vector<DialogEvent>&) mutable { return ++n > 10; });
    EXPECT_EQ(events, std::vector<DialogEvent>{});
    EXPECT_EQ(focus.focus, 2u) << "the pointer took the focus along";
    driver = start_xdotool({"mousemove", "--window", "%1", x, centre_y(6), "click", "1"});
    events = poll_view(view, focus, got_one);
    EXPECT_EQ(events, (std::vector<DialogEvent>{{DialogEvent::Activate, 0, 6, 0}}));
    EXPECT_EQ(finish_program(driver), 0);

    // Escape cancels when it comes up, not when it goes down.
    driver = start_xdotool({"keydown", "Escape"});
    EXPECT_EQ(finish_program(driver), 0);
    events = poll_view(view, focus, [n = 0](const std::vector<DialogEvent>&) mutable { return ++n > 10; });
    EXPECT_EQ(events, std::vector<DialogEvent>{});
    driver = start_xdotool({"keyup", "Escape"});
    events = poll_view(view, focus, got_one);
    EXPECT_EQ(events, (std::vector<DialogEvent>{{DialogEvent::Cancel, 0, 0, 0}}));
    EXPECT_EQ(finish_program(driver), 0);
    end_dialog_input(c, focus);
}

TEST_F(ViewsInAWindow, AKeyHeldBeforeTheViewReachesTheGameOnlyAfterIt) {
    ASSERT_NO_FATAL_FAILURE(open("gpu"));
    host().machine_tick = true;  // a DOS program: keys go to its keyboard queue
    std::deque<uint8_t>& queue = host().pc->scancodes;
    ASSERT_EQ(finish_program(start_xdotool({"keydown", "a"})), 0);
    ASSERT_TRUE(poll_until([&] { return !queue.empty(); }));
    EXPECT_EQ(queue, std::deque<uint8_t>{0x1E});
    queue.clear();

    // Held for a second in the view: the X server repeats the key, and the
    // repeats don't make it the view's.
    const DialogView view = every_row_view();
    DialogFocus focus;
    begin_dialog_input(c, focus);
    const auto held_until = std::chrono::steady_clock::now() + 1s;
    auto events = poll_view(view, focus, [&](const std::vector<DialogEvent>&) {
        return std::chrono::steady_clock::now() > held_until;
    });
    const test_system::Child driver = start_xdotool({"keyup", "a"});
    const auto more = poll_view(view, focus, [&](const std::vector<DialogEvent>&) {
        return !focus.deferred_events.empty();
    });
    events.insert(events.end(), more.begin(), more.end());
    EXPECT_EQ(finish_program(driver), 0);
    EXPECT_EQ(events, std::vector<DialogEvent>{});
    EXPECT_TRUE(focus.held_keys.empty());
    ASSERT_EQ(focus.deferred_events.size(), 1u);
    EXPECT_TRUE(queue.empty()) << "the release waits while the view is shown";
    end_dialog_input(c, focus);
    EXPECT_EQ(queue, std::deque<uint8_t>{0x9E});
}

TEST_F(ViewsInAWindow, TheMenuIsChosenFromTheKeyboardWhileSoundPlaysOn) {
    ASSERT_NO_FATAL_FAILURE(open("gpu"));
    const Watchdog watchdog(60s);
    SoundChannel& channel = play_test_sample(host());
    mix_audio(c);

    // Into Options and out again: the selection comes back to Options.
    double before = channel.position;
    test_system::Child driver = start_xdotool({"key", "--delay", "60", "Down", "Return", "Escape", "Return", "Down", "Return"});
    EXPECT_EQ(run_menu(c, "Skyrend", game_menu()), std::optional<uint32_t>(302));
    EXPECT_EQ(finish_program(driver), 0);
    EXPECT_GT(channel.position, before) << "the menu mixes sound";

    driver = start_xdotool({"key", "--delay", "60", "Escape"});
    EXPECT_EQ(run_menu(c, "Skyrend", game_menu()), std::nullopt);
    EXPECT_EQ(finish_program(driver), 0);

    before = channel.position;
    driver = start_xdotool({"sleep", "0.3", "key", "Return"});
    EXPECT_FALSE(run_question(c, "Quit", "Leave the game?", "Leave", "Stay"));
    EXPECT_EQ(finish_program(driver), 0);
    EXPECT_EQ(channel.position, before) << "a question holds the sound";
}

TEST_F(ViewsInAWindow, PushedControllerEventsAnswerAndChoose) {
    ASSERT_NO_FATAL_FAILURE(open("gpu"));
    const Watchdog watchdog(60s);
    auto pad = [](uint8_t button) {
        ASSERT_TRUE(sdl_events::push_gamepad_button(1, button, true)) << sdl_events::last_error();
        ASSERT_TRUE(sdl_events::push_gamepad_button(1, button, false)) << sdl_events::last_error();
    };
    auto push_axis = [](uint8_t axis, int16_t value) {
        ASSERT_TRUE(sdl_events::push_gamepad_axis(1, axis, value)) << sdl_events::last_error();
    };
    pad(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    pad(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_TRUE(run_question(c, "Quit", "Leave the game?", "Leave", "Stay"));
    push_axis(0, -32767);
    push_axis(0, 32767);
    pad(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_TRUE(run_question(c, "Quit", "Leave the game?", "Leave", "Stay")) << "the stick's latch holds";
    EXPECT_FLOAT_EQ(host().controller.left_x, 1.0f) << "the stick's last position reached the game";

    pad(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    pad(SDL_GAMEPAD_BUTTON_SOUTH);
    pad(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    pad(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(run_menu(c, "Skyrend", game_menu()), std::optional<uint32_t>(302));
    pad(SDL_GAMEPAD_BUTTON_SOUTH);
    pad(SDL_GAMEPAD_BUTTON_EAST);
    pad(SDL_GAMEPAD_BUTTON_START);
    EXPECT_EQ(run_menu(c, "Skyrend", game_menu()), std::nullopt);
}

TEST_F(ViewsInAWindow, APushedQuitEndsTheProcessWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_NO_FATAL_FAILURE(open("gpu"));
    EXPECT_EXIT(
        {
            sdl_events::push_quit();
            run_menu(c, "Skyrend", game_menu());
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            sdl_events::push_quit();
            run_question(c, "Quit", "Leave the game?", "Leave", "Stay");
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

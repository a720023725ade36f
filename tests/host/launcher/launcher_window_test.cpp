// The launcher in a real window: its pages read back from the renderer and
// compared with pictures painted here from the launcher's drawing list and
// the font's glyphs, the picture a script asks for, and run_launcher driven
// by events pushed into the SDL in use (drops, keys, the close request) and
// a virtual gamepad from a second thread while it runs.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "host/cue/cue.h"
#include "host/mod/guest_strings.h"
#include "host/script/png_oracle.h"
#include "host/script/script.h"
#include "launcher_fixture.h"
#include "loader/editions.h"
#include "support/run_program.h"
#include "support/sdl_events.h"
#include "sys/debug_text.h"
#include "sys/sdl.h"
#include "sys/sdl3_layer.h"
#include "support/test_system.h"
#include "support/window_tools.h"
#include "support/xwd.h"

namespace {

using namespace launcher_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- The reference painter ----

// The 8x8 debug-text glyph of a character in the SDL in use, rows top down,
// bit 7 leftmost: our layer's font, or for a real SDL3 its own glyph, drawn
// by its software renderer and read back (once per character).
std::array<uint8_t, 8> glyph_of(char32_t character) {
    std::array<uint8_t, 8> glyph{};
    void* library = sdl_library();
    if (library == sdl3_layer_library()) {
        for (unsigned r = 0; r < 8; ++r) glyph[r] = sdl3_layer::font_row(character, r);
        return glyph;
    }
    static std::map<char32_t, std::array<uint8_t, 8>> drawn;
    if (auto known = drawn.find(character); known != drawn.end()) return known->second;
    auto fn = [library](const char* name) { return require_sdl_symbol(library, name); };
    auto create_surface = reinterpret_cast<SDL_CreateSurface_fn>(fn("SDL_CreateSurface"));
    auto create_renderer = reinterpret_cast<SDL_CreateSoftwareRenderer_fn>(fn("SDL_CreateSoftwareRenderer"));
    auto set_colour = reinterpret_cast<SDL_SetRenderDrawColor_fn>(fn("SDL_SetRenderDrawColor"));
    auto clear = reinterpret_cast<SDL_RenderClear_fn>(fn("SDL_RenderClear"));
    auto debug_text = reinterpret_cast<SDL_RenderDebugText_fn>(fn("SDL_RenderDebugText"));
    auto flush = reinterpret_cast<SDL_FlushRenderer_fn>(fn("SDL_FlushRenderer"));
    auto destroy_renderer = reinterpret_cast<SDL_DestroyRenderer_fn>(fn("SDL_DestroyRenderer"));
    auto destroy_surface = reinterpret_cast<SDL_DestroySurface_fn>(fn("SDL_DestroySurface"));
    SDL_Surface* surface = create_surface(8, 8, SDL_PIXELFORMAT_ABGR8888);
    SDL_Renderer* renderer = surface ? create_renderer(surface) : nullptr;
    if (renderer != nullptr) {
        set_colour(renderer, 0, 0, 0, 255);
        clear(renderer);
        set_colour(renderer, 255, 255, 255, 255);
        std::string text;
        utf8_append(text, character);
        debug_text(renderer, 0, 0, text.c_str());
        flush(renderer);
        const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 8; ++b)
                if (pixels[r * surface->pitch + b * 4] > 127) glyph[r] |= uint8_t(0x80 >> b);
        destroy_renderer(renderer);
    }
    if (surface) destroy_surface(surface);
    return drawn[character] = glyph;
}

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// Output pixels of a window `factor` times the 320x240 page.  A pixel is
// painted when its centre lies inside a rectangle, as a rasteriser does; a
// pixel that a fractional edge cuts, or that belongs to the three-quarter
// size path lines, is loose: it may show the colour of a neighbour instead.
// A pixel that the edge of a glyph's pixel cuts is also soft: a real SDL3
// filters its glyph texture there (see blend_of) where our layer, like this
// painter, draws whole pixels.
struct Reference {
    static constexpr uint32_t NO_TEXT = 0xFFFFFFFF;
    explicit Reference(int factor)
        : f(factor), w(320 * factor), h(240 * factor), px(w * h), loose(w * h), soft(w * h, NO_TEXT) {}

    void fill(double x, double y, double rw, double rh, uint32_t colour, uint32_t text = NO_TEXT) {
        const double x0 = x * f, x1 = (x + rw) * f, y0 = y * f, y1 = (y + rh) * f;
        const int X0 = std::max(0, int(std::ceil(x0 - 0.5))), X1 = std::min(w, int(std::ceil(x1 - 0.5)));
        const int Y0 = std::max(0, int(std::ceil(y0 - 0.5))), Y1 = std::min(h, int(std::ceil(y1 - 0.5)));
        for (int Y = Y0; Y < Y1; ++Y)
            for (int X = X0; X < X1; ++X) px[Y * w + X] = colour;
        auto cut = [](double e) { return e != std::floor(e); };
        for (double e : {x0, x1})
            if (cut(e)) mark(int(e), int(e) + 1, int(y0), int(std::ceil(y1)), text);
        for (double e : {y0, y1})
            if (cut(e)) mark(int(x0), int(std::ceil(x1)), int(e), int(e) + 1, text);
    }
    void outline(double x, double y, double rw, double rh, uint32_t colour) {
        fill(x, y, rw, 1, colour);
        fill(x, y + rh - 1, rw, 1, colour);
        fill(x, y + 1, 1, rh - 2, colour);
        fill(x + rw - 1, y + 1, 1, rh - 2, colour);
    }
    // One cell per character, as SDL3 reads the UTF-8 text.
    void text(double x, double y, std::string_view s, uint32_t colour, double scale = 1) {
        std::size_t cell = 0;
        for (std::size_t at = 0; at < s.size(); ++cell) {
            const DebugTextStep step = debug_text_step(s, at);
            at += step.length;
            const std::array<uint8_t, 8> glyph = glyph_of(step.code_point);
            for (unsigned row = 0; row < 8; ++row)
                for (unsigned bit = 0; bit < 8; ++bit)
                    if (glyph[row] & (0x80u >> bit))
                        fill(x + double(cell * 8 + bit) * scale, y + row * scale, scale, scale, colour, colour);
        }
    }
    void mark(int x0, int x1, int y0, int y1, uint32_t text = NO_TEXT) {
        for (int Y = std::max(0, y0); Y < std::min(h, y1); ++Y)
            for (int X = std::max(0, x0); X < std::min(w, x1); ++X) {
                loose[Y * w + X] = true;
                if (text != NO_TEXT) soft[Y * w + X] = text;
            }
    }

    int f, w, h;
    std::vector<uint32_t> px;
    std::vector<bool> loose;
    std::vector<uint32_t> soft;  // the text colour of a soft pixel, else NO_TEXT
};

// Whether `colour` is what a real SDL3 draws where it filters its glyph
// texture (SDL3 scales its debug font as pixel art, and the launcher can't
// choose otherwise) across a glyph pixel's edge between text and what lies
// under it.
// The texture's empty texels are transparent black, so a texel mixed to a
// fraction t of the glyph gives t x text with alpha t, and blending with
// alpha gives t^2 x text + (1 - t) x under; each channel within 3 of that
// for some t.
bool blend_of(uint32_t colour, uint32_t text, uint32_t under) {
    for (int step = 0; step <= 256; ++step) {
        const double t = step / 256.0;
        bool near = true;
        for (int shift : {16, 8, 0}) {
            const double want = t * t * double(text >> shift & 255) + (1 - t) * double(under >> shift & 255);
            near = near && std::abs(double(colour >> shift & 255) - want) <= 3;
        }
        if (near) return true;
    }
    return false;
}

constexpr uint32_t BRIGHT = rgb(235, 245, 238), DIM = rgb(95, 130, 110), LABEL = rgb(200, 225, 210);
constexpr uint32_t GOOD = rgb(120, 230, 150), BAD = rgb(235, 50, 40);

double cells(std::string_view s) { return double(debug_text_cells(s)); }
double centred(std::string_view s) { return (320 - 8.0 * cells(s)) / 2; }

// The launcher's drawing list, step by step.
Reference paint_launcher(int factor, const GameDescriptor& d, const LaunchSettings& s, const GameFilesStatus& status,
                         const std::optional<DuplicateWarning>& warning, std::size_t selected, bool advanced) {
    Reference r(factor);
    r.fill(0, 0, 320, 240, rgb(8, 22, 16));
    for (int y = 5; y <= 233; y += 2) r.fill(5, y, 310, 1, rgb(5, 15, 11));
    r.fill(0, 0, 320, 5, rgb(95, 105, 118));
    r.fill(0, 0, 5, 240, rgb(95, 105, 118));
    r.fill(0, 235, 320, 5, rgb(40, 46, 56));
    r.fill(315, 0, 5, 240, rgb(40, 46, 56));
    r.fill(0, 0, 320, 1, rgb(170, 180, 190));
    r.fill(0, 0, 1, 240, rgb(170, 180, 190));
    r.outline(4, 4, 312, 232, rgb(40, 46, 56));
    for (auto [x, y] : {std::pair{1.5, 1.5}, {316.5, 1.5}, {1.5, 236.5}, {316.5, 236.5}})
        r.fill(x, y, 2, 2, rgb(170, 180, 190));
    const int left[] = {12, 13, 14, 15, 14, 13, 12}, right[] = {305, 304, 303, 302, 303, 304, 305};
    for (int i = 0; i < 7; ++i) {
        r.fill(left[i], 9 + 2 * i, 3, 2, rgb(220, 30, 25));
        r.fill(right[i], 9 + 2 * i, 3, 2, rgb(220, 30, 25));
    }
    std::string title;
    for (char ch : d.title) title += char(std::toupper(uint8_t(ch)));
    const std::string rest = fmt::format(" - TARN - {}", d.version);
    const double header = centred(title + rest);
    r.text(header, 12, title, BRIGHT);
    r.text(header + 8.0 * cells(title), 12, rest, DIM);
    if (advanced) {
        r.text(16, 38, "Advanced settings", LABEL);
        r.text(16, 51, "The defaults suit most machines.", DIM);
        r.text(16, 64, "Change them if the game runs badly.", DIM);
    }

    const std::vector<LauncherRow> rows = launcher_rows(d, advanced);
    const std::size_t band = advanced ? rows.size() : rows.size() - 1;
    const double pitch = std::min(124.0 / double(band), 20.0), gap = std::max(pitch / 10, 1.0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool game_files = !advanced && i == 0;
        const double y = game_files ? 34 : 86 + double(advanced ? i : i - 1) * pitch;
        const double height = game_files ? 46 : pitch - gap;
        if (i == selected) {
            r.fill(12, y, 296, height, rgb(30, 70, 50));
            r.outline(12, y, 296, height, rgb(150, 210, 175));
            r.fill(12, y, 2, height, rgb(220, 30, 25));
        } else {
            r.fill(12, y, 296, height, rgb(16, 38, 28));
        }
        const LauncherRow row = rows[i];
        if (game_files) {
            r.text(16, y + 4, "Game files", DIM);
            r.text(176, y + 4, "Choose folder...", DIM);
            const std::vector<std::string> lines = path_lines(shown_path(s.game_path));
            for (std::size_t k = 0; k < lines.size(); ++k) {
                const double line_y = y + 15 + 8.0 * double(k);
                r.text(16, line_y, lines[k], BRIGHT, 0.75);
                r.mark(16 * factor - 1, int((16 + 6.0 * cells(lines[k])) * factor) + 1,
                       int(line_y * factor) - 1, int((line_y + 6) * factor) + 1);
            }
            r.text(16, y + 34, shown_status(status.text), status.can_start ? GOOD : BAD);
            continue;
        }
        const double text_y = y + (height - 8) / 2;
        const std::string label = row_label(d, row);
        if (row.kind == RowKind::AdvancedPage || row.kind == RowKind::Back || row.kind == RowKind::QuitRow) {
            r.text(centred(label), text_y, label, LABEL);
        } else if (row.kind == RowKind::StartGame) {
            r.text(120, text_y, label, status.can_start ? GOOD : DIM);
        } else {
            const bool dimmed = row_is_dimmed(d, row, s);
            r.text(16, text_y, label, dimmed ? DIM : LABEL);
            std::optional<std::string> value = row_value_label(d, row, s);
            if (dimmed) value = row.kind == RowKind::Resolution ? "640 x 480" : "CPU";
            if (value) r.text(304 - 8.0 * cells(*value), text_y, *value, dimmed ? DIM : BRIGHT);
        }
    }

    std::string first = "Drop a disc image or folder here";
    std::string second = advanced ? "Arrows/d-pad, Enter/A, Esc to go back" : "Arrows/d-pad, Enter/A, Esc to quit";
    uint32_t foot = DIM;
    if (warning) {
        first = warning->warning;
        second = warning->explanation;
        foot = BRIGHT;
    } else if (is_software_renderer(d.renderers, s.renderer_index)) {
        first = "Software draws 3D at 640 x 480";
    } else if (s.scale >= 4 && s.processor_3d) {
        first = "Higher 3D resolutions need a fast CPU";
    }
    r.text(centred(first), 214, first, foot);
    r.text(centred(second), 226, second, foot);
    return r;
}

// How a picture read back compares with the painted one.
struct PictureCheck {
    int wrong = 0;        // pixels that are none of the below
    int loose_taken = 0;  // loose pixels showing a neighbour's colour
    int blended = 0;      // soft pixels showing SDL3's filtered glyph edge
    std::string first;    // the first wrong pixel
};

// Every pixel as painted, loose ones as a neighbour at worst; on a real
// SDL3, soft ones also as text filtered over a neighbour's colour.
PictureCheck check_picture(const std::vector<uint8_t>& got, const Reference& want) {
    const bool filtered_text = !sdl_events::on_the_layer();
    PictureCheck check;
    if (got.size() != std::size_t(want.w) * std::size_t(want.h) * 3) {
        check.wrong = want.w * want.h;
        check.first = "a picture of another size";
        return check;
    }
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x) {
            const int at = y * want.w + x;
            const uint8_t* p = &got[std::size_t(at) * 3];
            const uint32_t colour = rgb(p[0], p[1], p[2]);
            if (colour == want.px[at]) continue;
            bool neighbour = false, blended = false;
            for (int dy = -1; dy <= 1 && want.loose[at]; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= want.w || ny >= want.h) continue;
                    const uint32_t near = want.px[ny * want.w + nx];
                    if (near == colour) neighbour = true;
                    const uint32_t text = want.soft[at];
                    if (filtered_text && text != Reference::NO_TEXT && near != text && blend_of(colour, text, near))
                        blended = true;
                }
            if (neighbour) {
                ++check.loose_taken;
            } else if (blended) {
                ++check.blended;
            } else if (check.wrong++ == 0) {
                check.first = fmt::format("({}, {}), logical ({}, {}): {:06x}, not {:06x}", x, y, x / want.f,
                                          y / want.f, colour, want.px[at]);
            }
        }
    return check;
}

void expect_picture(const std::vector<uint8_t>& got, uint32_t width, uint32_t height, const Reference& want) {
    ASSERT_EQ(width, uint32_t(want.w));
    ASSERT_EQ(height, uint32_t(want.h));
    ASSERT_EQ(got.size(), std::size_t(width) * height * 3);
    const PictureCheck check = check_picture(got, want);
    EXPECT_EQ(check.wrong, 0) << "first: " << check.first;
    // The tolerance stays at the edges it is meant for.
    EXPECT_LT(check.loose_taken, want.w * 4) << "pixels that took a neighbour's colour";
}

// ---- Pictures of the pages ----

class LauncherPictures : public ::testing::Test {
protected:
    void SetUp() override {
        set_preferred_executable(kDescriptor, 0);
        window = open_launcher_window(kDescriptor);
        ASSERT_TRUE(window) << "no launcher window";
    }
    void TearDown() override {
        if (window) close_launcher_window(*window);
    }
    // The page as the window draws it, read back from the window; none,
    // with the failure said, when no picture at four times the page is read.
    std::optional<LauncherPicture> drawn_page(const LaunchSettings& s, const GameFilesStatus& status,
                                              const std::optional<DuplicateWarning>& warning, std::size_t selected,
                                              bool advanced, const GameDescriptor& d = kDescriptor) {
        LAUNCHER_PICTURE = true;
        draw_launcher(*window, d, s, status, warning, selected, advanced);
        LAUNCHER_PICTURE = false;
        std::optional<LauncherPicture> got = read_launcher_picture(*window);
        EXPECT_TRUE(got) << "no picture was read back";
        // Xvfb's screen is large: the largest window, four times the page.
        if (got && got->width != 1280u) {
            ADD_FAILURE() << "the picture is " << got->width << " wide, not 1280";
            return std::nullopt;
        }
        return got;
    }
    void expect_page(const LaunchSettings& s, const GameFilesStatus& status, const std::optional<DuplicateWarning>& warning,
                     std::size_t selected, bool advanced, const GameDescriptor& d = kDescriptor) {
        const std::optional<LauncherPicture> got = drawn_page(s, status, warning, selected, advanced, d);
        ASSERT_TRUE(got);
        expect_picture(got->rgb, got->width, got->height,
                       paint_launcher(4, d, s, status, warning, selected, advanced));
    }

    LauncherPlace place;
    std::optional<LauncherWindow> window;
};

TEST_F(LauncherPictures, MainPageWithTheSoftwareRendererAndALongPath) {
    LaunchSettings s = default_settings("/games/a folder with a long name/and another one below it/tarn");
    s.renderer_index = 1;
    s.scale = 5;
    s.advanced = {true, false, false};
    expect_page(s, {"Missing: TARNB.EXE", false}, std::nullopt, 9, false);
}

TEST_F(LauncherPictures, MainPageWithADuplicateWarningAndEveryRowSelected) {
    LaunchSettings s = default_settings(place.game("game", true, false).string());
    s.fullscreen = true;
    s.language_index = 1;
    s.mods = {true, true};
    const DuplicateWarning warning{"Warning: 2 files are there twice", "Patch not copied over the old ones?"};
    for (std::size_t selected : {0u, 3u, 9u, 10u}) expect_page(s, {"Found: Edition A", true}, warning, selected, false);
}

// The tolerances still see a picture that is wrong in one small way: a
// value at a fractional position, one letter of the three-quarter size
// path, a colour of the status.
TEST_F(LauncherPictures, APictureWrongInOneSmallWayIsCaught) {
    LaunchSettings s = default_settings("/games/a folder with a long name/and another one below it/tarn");
    s.renderer_index = 1;
    const GameFilesStatus status{"Missing: TARNB.EXE", false};
    const std::optional<LauncherPicture> got = drawn_page(s, status, std::nullopt, 9, false);
    ASSERT_TRUE(got);
    const PictureCheck right = check_picture(got->rgb, paint_launcher(4, kDescriptor, s, status, std::nullopt, 9, false));
    EXPECT_EQ(right.wrong, 0) << right.first;

    LaunchSettings other_language = s, other_path = s;
    other_language.language_index = 1;
    other_path.game_path = "/games/a folder with a long name/and another one below it/tarm";
    const struct Case {
        const char* what;
        LaunchSettings settings;
        GameFilesStatus status;
    } cases[] = {
        {"another language", other_language, status},
        {"another letter in the path", other_path, status},
        {"the status in the colour of one that can start", s, {"Missing: TARNB.EXE", true}},
    };
    for (const Case& k : cases) {
        const PictureCheck check =
            check_picture(got->rgb, paint_launcher(4, kDescriptor, k.settings, k.status, std::nullopt, 9, false));
        EXPECT_GT(check.wrong, 0) << k.what;
    }
}

TEST_F(LauncherPictures, AdvancedPage) {
    LaunchSettings s = default_settings();
    s.processor_3d = true;
    s.scale = 4;
    expect_page(s, {"Game files not found", false}, std::nullopt, 1, true);
    // A title beyond printable ASCII is drawn character by character (a
    // control as nothing) and centred by characters.
    GameDescriptor umlaut = kDescriptor;
    umlaut.title = "T\xC3\xA4rn\x7F";
    s.processor_3d = false;
    expect_page(s, {"Game files found", true}, std::nullopt, 4, true, umlaut);
}

// The glyphs a line of the path shows, cell by cell: each glyph pixel read
// at its centre (three output pixels a side at the window's four times and
// the path's three-quarter size), lit where it is nearer the text's colour
// than the row's.
std::vector<std::array<uint8_t, 8>> path_cells(const LauncherPicture& picture, double line_y, std::size_t count) {
    std::vector<std::array<uint8_t, 8>> cells(count);
    for (std::size_t cell = 0; cell < count; ++cell)
        for (unsigned row = 0; row < 8; ++row)
            for (unsigned bit = 0; bit < 8; ++bit) {
                const int x = int((16 + (double(cell * 8 + bit) + 0.5) * 0.75) * 4);
                const int y = int((line_y + (row + 0.5) * 0.75) * 4);
                const uint8_t* p = &picture.rgb[(std::size_t(y) * picture.width + std::size_t(x)) * 3];
                if (p[0] > 128 && p[1] > 128) cells[cell][row] |= uint8_t(0x80u >> bit);
            }
    return cells;
}

// A folder's name in UTF-8 shows one cell per character, each with the
// glyph the SDL in use has for it (Latin-1's own on our layer); a byte that
// is no UTF-8 is a cell of its own.
TEST_F(LauncherPictures, APathShowsEachCharacterOfItsNameInACellOfItsOwn) {
    const struct Case {
        const char* what;
        std::string path;
        std::u32string characters;
    } cases[] = {
        {"umlauts and ideographs", "/Spiele \xC3\x84 \xC3\xB6 \xE6\x97\xA5\xE6\x9C\xAC", U"/Spiele \u00C4 \u00F6 \u65E5\u672C"},
        {"a Latin-1 byte in a name", "/Spiele \xE4", U"/Spiele \uFFFD"},
    };
    const std::array<uint8_t, 8> blank{};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const LaunchSettings s = default_settings(k.path);
        const GameFilesStatus status{"Game files not found", false};
        const std::optional<LauncherPicture> got = drawn_page(s, status, std::nullopt, 3, false);
        ASSERT_TRUE(got);
        // The game files row's first path line.
        const std::vector<std::array<uint8_t, 8>> cells = path_cells(*got, 34 + 15, k.characters.size() + 2);
        for (std::size_t i = 0; i < k.characters.size(); ++i)
            EXPECT_EQ(cells[i], glyph_of(k.characters[i])) << "cell " << i;
        for (std::size_t i = k.characters.size(); i < cells.size(); ++i)
            EXPECT_EQ(cells[i], blank) << "cell " << i << ", past the last character";
        expect_picture(got->rgb, got->width, got->height, paint_launcher(4, kDescriptor, s, status, std::nullopt, 3, false));
    }
    // What the cells must not be: the glyph of "?" for each byte, or the
    // letter without its dots.
    EXPECT_NE(glyph_of(U'\u00C4'), glyph_of(U'?'));
    EXPECT_NE(glyph_of(U'\u00C4'), glyph_of(U'A'));
    EXPECT_NE(glyph_of(U'\u00F6'), glyph_of(U'o'));
    EXPECT_NE(glyph_of(U'\u65E5'), blank);
}

// ---- The picture a script asks for, from the runner ----

TEST(LauncherScriptPicture, SavedBeforeTheGameRuns) {
    LauncherPlace place;
    fs::path game = place.temp.folder("game");
    fs::copy_file(TARN_A_LE, game / "TARNA.EXE");
    fs::copy_file(TARN_B_LE, game / "TARNB.EXE");
    fs::path out = place.temp.folder("out");
    ProgramRun run = run_program(LAUNCHER_RUNNER, {game.string(), "--scale=2"},
                                 {{"RECOMP_SCRIPT", "wait:1 launcher:main launcher:second"},
                                  {"RECOMP_OUT", out.string()},
                                  {"APPIMAGE", (place.app() / "tarn").string()},
                                  {"XDG_DATA_HOME", (place.temp / "data").string()}},
                                 place.temp.path());
    EXPECT_EQ(run.exit_code, 21) << run.out << run.err;
    EXPECT_NE(run.out.find("launcher saved as main.png\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("program: C:\\TARNA.EXE\n"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(out / "second.png"));
    EXPECT_FALSE(fs::exists(place.settings_ini()));  // a scripted run has no launcher

    Decoded png = read_with_libpng((out / "main.png").string());
    LaunchSettings s = default_settings(game.string());
    s.scale = 2;
    const int factor = int(png.width / 320);
    expect_picture(png.rgb, png.width, png.height,
                   paint_launcher(factor, kDescriptor, s, {"Found: Edition A", true}, std::nullopt, 9, false));
    // At this size each pixel of the path's glyphs is one and a half output
    // pixels, so most of the path is soft; one letter otherwise still shows.
    LaunchSettings other = s;
    other.game_path = (fs::canonical(game).parent_path() / "gane").string();
    EXPECT_GT(check_picture(png.rgb, paint_launcher(factor, kDescriptor, other, {"Found: Edition A", true},
                                                    std::nullopt, 9, false))
                  .wrong,
              0);
}

// The text of a line of full-size ASCII text in a launcher picture of
// `factor` times the page, from (x, y) on: each cell's glyph pixels read at
// their centres and matched with the glyphs of the SDL in use ("#" for a
// cell that matches none); blank cells at the end are left out.
std::string read_text_line(const Decoded& png, int factor, double x, double y, std::size_t cells, uint32_t colour) {
    std::string text;
    for (std::size_t cell = 0; cell < cells; ++cell) {
        std::array<uint8_t, 8> glyph{};
        for (unsigned row = 0; row < 8; ++row)
            for (unsigned bit = 0; bit < 8; ++bit) {
                const int px = int((x + double(cell * 8 + bit) + 0.5) * factor);
                const int py = int((y + row + 0.5) * factor);
                const uint8_t* p = &png.rgb[(std::size_t(py) * png.width + std::size_t(px)) * 3];
                if (rgb(p[0], p[1], p[2]) == colour) glyph[row] |= uint8_t(0x80u >> bit);
            }
        char shown = '#';
        for (char32_t c = 32; c <= 126; ++c)
            if (glyph_of(c) == glyph) {
                shown = char(c);
                break;
            }
        text += shown;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The program itself, on a folder whose executable is an edition by its
// code that the build has no code for: its launcher's status line says so,
// as the start does, not that the file is from a different version.
TEST(LauncherScriptPicture, TheStatusOfAnEditionWithoutCodeIsWhatTheStartSays) {
    LauncherPlace place;
    fs::path game = place.temp.folder("game");
    fs::copy_file(FAKE_SK_1_1, game / "SK.EXE");
    fs::path out = place.temp.folder("out");
    ProgramRun run = run_program(SKYREND_PROGRAM, {game.string(), "--renderer=software"},
                                 {{"RECOMP_SCRIPT", "launcher:page"},
                                  {"RECOMP_OUT", out.string()},
                                  {"SDL_AUDIODRIVER", "dummy"},
                                  {"APPIMAGE", (place.app() / "skyrend").string()},
                                  {"XDG_DATA_HOME", (place.temp / "data").string()}},
                                 place.temp.path());
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("because this build has no translated code for English CD 1.1.0 (SK.EXE)"),
              std::string::npos)
        << run.err;
    ASSERT_NE(run.out.find("launcher saved as page.png\n"), std::string::npos) << run.out;
    const Decoded png = read_with_libpng((out / "page.png").string());
    ASSERT_GE(png.width, 320u);
    // The status line, under the path in the game files row, in the colour
    // of a status that can't start.
    EXPECT_EQ(read_text_line(png, int(png.width / 320), 16, 34 + 34, 36, BAD), "No code for English CD 1.1.0");
}

TEST(LauncherScriptPicture, OneThatCantBeWrittenFailsTheRunBeforeTheGame) {
    LauncherPlace place;
    fs::path game = place.temp.folder("game");
    fs::copy_file(TARN_A_LE, game / "TARNA.EXE");
    const fs::path out = place.temp / "missing";
    ProgramRun run = run_program(LAUNCHER_RUNNER, {game.string()},
                                 {{"RECOMP_SCRIPT", "wait:1 launcher:main"},
                                  {"RECOMP_OUT", out.string()},
                                  {"APPIMAGE", (place.app() / "tarn").string()},
                                  {"XDG_DATA_HOME", (place.temp / "data").string()}},
                                 place.temp.path());
    EXPECT_EQ(run.exit_code, EXIT_SCRIPT_FILE_NOT_SAVED) << run.out << run.err;
    EXPECT_NE(run.out.find("couldn't write " + out.string() + "/main.png: "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("launcher saved as"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("program: C:\\TARNA.EXE"), std::string::npos) << "the game ran: " << run.out;
    EXPECT_FALSE(fs::exists(out));
}

// ---- run_launcher driven by events ----

// Runs the launcher while a second thread drives it once its window is up.
// A launcher still open long after the driver is done is closed, so a test
// that fails doesn't hang.
class DrivenLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdl_events::allow_background_joystick_events()) << sdl_events::last_error();
        // Outside the window (Xvfb's screen is 1920x1440): the pointer
        // would otherwise select the row under it.
        ASSERT_TRUE(sdl_events::park_pointer(1919, 1439)) << sdl_events::last_error();
        place.temp.folder("bin");
        set_preferred_executable(kDescriptor, 0);
    }
    LaunchResult run(const LaunchSettings& start, const std::function<void()>& drive) {
        std::atomic<bool> done{false};
        std::thread driver([&] {
            std::this_thread::sleep_for(300ms);
            drive();
            for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(10ms);
            if (!done) {
                ADD_FAILURE() << "the launcher was still open";
                sdl_events::push_quit();
            }
        });
        LaunchResult result = run_launcher(kDescriptor, start);
        done = true;
        driver.join();
        return result;
    }
    static void key(SDL_Keycode keycode) {
        ASSERT_TRUE(sdl_events::push_key(keycode, true)) << sdl_events::last_error();
        ASSERT_TRUE(sdl_events::push_key(keycode, false)) << sdl_events::last_error();
    }
    // Lets the loop take what was pushed and finish the pass.
    static void settle() {
        EXPECT_TRUE(sdl_events::wait_until_taken(5000));
        std::this_thread::sleep_for(500ms);
    }

    LauncherPlace place;
    ScopedEnv path{"PATH", (place.temp / "bin").string()};  // no chooser can start
};

TEST_F(DrivenLauncher, TheCloseRequestQuitsFromEitherPage) {
    LaunchResult main_page = run(default_settings(), [] { ASSERT_TRUE(sdl_events::push_quit()); });
    EXPECT_EQ(main_page.outcome, LaunchOutcome::Quit);

    LaunchResult advanced = run(default_settings(), [] {
        for (int i = 0; i < 8; ++i) key(SDLK_DOWN);  // from the game-files row to "Advanced settings..."
        key(SDLK_RETURN);
        key(SDLK_DOWN);
        settle();
        ASSERT_TRUE(sdl_events::push_quit());
    });
    EXPECT_EQ(advanced.outcome, LaunchOutcome::Quit);
    EXPECT_FALSE(fs::exists(place.settings_ini()));
    EXPECT_FALSE(fs::exists(place.launcher_ini()));
}

TEST_F(DrivenLauncher, ADroppedFolderOrExecutableIsTheGameFolder) {
    const fs::path game = place.game("game", true, true);
    for (fs::path dropped : {game, game / "TARNB.EXE"}) {
        fs::remove(place.settings_ini());
        LaunchResult result = run(default_settings(), [&] {
            ASSERT_TRUE(sdl_events::push_drop_file(dropped.string())) << sdl_events::last_error();
            settle();
            key(SDLK_RETURN);  // the drop selected Start game
        });
        ASSERT_EQ(result.outcome, LaunchOutcome::Start) << dropped;
        EXPECT_EQ(fs::path(result.settings.game_path), game);
        EXPECT_NE(read_file(place.settings_ini()).find("\nfolder=" + fs::canonical(game).string() + "\n"),
                  std::string::npos);
    }
}

TEST_F(DrivenLauncher, AVirtualGamepadDrivesBothPages) {
    const fs::path game = place.game("game", true, true);
    LaunchResult result = run(default_settings(game.string()), [] {
        sdl_events::VirtualGamepad pad;
        ASSERT_TRUE(pad.attached()) << sdl_events::last_error();
        for (int i = 0; i < 500 && !pad.opened_as_gamepad(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(pad.opened_as_gamepad()) << "the launcher didn't open the gamepad";
        // SDL sees a button only when it is held across one of the loop's
        // polls: each change is held until SDL has read it and the loop has
        // taken its events.
        auto hold = [&](int button, bool down) {
            EXPECT_TRUE(pad.set_button(button, down)) << sdl_events::last_error();
            for (int i = 0; i < 1000 && !pad.button_seen(button, down); ++i) std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(pad.button_seen(button, down)) << "SDL didn't read button " << button;
        };
        auto set = [&](int button, bool down) {
            hold(button, down);
            EXPECT_TRUE(sdl_events::wait_until_taken(10000));
        };
        auto press = [&](int button) {
            set(button, true);
            set(button, false);
        };
        press(SDL_GAMEPAD_BUTTON_DPAD_UP);     // Start game to "Advanced settings..."
        press(SDL_GAMEPAD_BUTTON_SOUTH);       // the advanced page, "3D drawn by"
        press(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);  // the processor draws
        press(SDL_GAMEPAD_BUTTON_EAST);        // back
        press(SDL_GAMEPAD_BUTTON_DPAD_UP);     // "Warm colours"
        press(SDL_GAMEPAD_BUTTON_SOUTH);       // on
        // Start game: the launcher leaves once it has taken the press, and
        // neither reads the release nor takes what closing its window queues.
        hold(SDL_GAMEPAD_BUTTON_START, true);
        EXPECT_TRUE(pad.set_button(SDL_GAMEPAD_BUTTON_START, false)) << sdl_events::last_error();
    });
    ASSERT_EQ(result.outcome, LaunchOutcome::Start);
    EXPECT_TRUE(result.settings.processor_3d);
    EXPECT_EQ(result.settings.mods, (std::vector<bool>{true, true}));
    EXPECT_EQ(fs::path(result.settings.game_path), game);
}

// Start game with the program's folder on a full disk (a small file system
// of its own, which Linux mounts for root): the launcher stays, its foot
// saying that the settings weren't saved, as the X server shows the
// window; Start game again starts the game.  settings.ini keeps the last
// save that succeeded, and launcher.ini takes nothing in its place.
TEST_F(DrivenLauncher, AFailedSaveIsShownOnThePageBeforeTheGameStarts) {
    test_system::SmallFilesystem disk(place.app(), 64 << 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const std::string old = "; Launcher settings for this recompiled game\nscale=2\n";
    TempFolder::write_to(place.settings_ini(), old);
    ASSERT_TRUE(fill_disk(place.app()));
    const fs::path game = place.game("game", true, true);
    LaunchSettings shown = default_settings(game.string());
    shown.scale = 2;
    const Reference page = paint_launcher(4, kDescriptor, shown, {"Found: Edition A", true},
                                          save_failure_warning("No space left on device"), 9, false);
    const std::string title = fmt::format("{} - Tarn - {} - Launcher", kDescriptor.title, kDescriptor.version);
    std::string seen = "xwd took no picture of the window";
    LaunchResult stayed = run(default_settings(game.string()), [&] {
        key(SDLK_RETURN);  // Start game, selected as the game can start there
        settle();
        TempFolder shots;
        const std::string file = (shots / "launcher.xwd").string();
        for (int attempt = 0; attempt < 100 && !seen.empty(); ++attempt) {
            // The fixture's PATH holds no programs.
            if (run_x_tool({"/usr/bin/env", "PATH=/usr/local/bin:/usr/bin:/bin", "xwd", "-silent", "-name", title,
                            "-out", file}) == 0)
                if (std::optional<XwdPicture> picture = read_xwd(file)) {
                    const PictureCheck check = check_picture(picture->rgb, page);
                    seen = check.wrong == 0 ? "" : fmt::format("{} pixels differ, first {}", check.wrong, check.first);
                }
            if (!seen.empty()) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(sdl_events::push_quit());
    });
    EXPECT_EQ(stayed.outcome, LaunchOutcome::Quit) << "the launcher left without saying that the save failed";
    EXPECT_EQ(seen, "") << "the window didn't show the failed save at its foot";

    LaunchResult started = run(default_settings(game.string()), [] {
        key(SDLK_RETURN);
        settle();
        key(SDLK_RETURN);
    });
    EXPECT_EQ(started.outcome, LaunchOutcome::Start);
    EXPECT_EQ(started.settings.scale, 2u);
    EXPECT_EQ(read_file(place.settings_ini()), old);
    EXPECT_FALSE(fs::exists(place.launcher_ini()));
}

}  // namespace

namespace {

// An ISO 9660 image made by xorriso holding the two editions and an
// INIT.CFG with a joystick line.
constexpr char kDiscInitCfg[] = "JOYSTICKTYP=NONE\r\nMUSIC=MIDI\r\n";

fs::path make_disc_image(const LauncherPlace& place) {
    fs::path files = place.game("disc_files", true, true);
    place.temp.write("disc_files/INIT.CFG", kDiscInitCfg);
    fs::path image = place.temp / "tarn.iso";
    // Beside the image, a cue sheet with one audio track, so that the
    // unpacked folder gets its disc.cue and CD music.
    place.temp.write("tarn_audio.bin", std::string(2352 * 75, '\0'));
    place.temp.write("tarn.cue", "FILE \"tarn.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"
                                 "FILE \"tarn_audio.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    // The fixture's PATH holds no programs.
    const std::string command = "/usr/bin/env PATH=/usr/local/bin:/usr/bin:/bin xorriso -as mkisofs -quiet -V TARN -o '" + image.string() + "' '" + files.string() +
                                "' > /dev/null 2>&1";
    EXPECT_EQ(test_system::run_command(command).exit_code, 0) << command;
    return image;
}

// A dropped image is unpacked
// into "game" beside the program on Start game, reused on the next start,
// and refused while other files are in the way.
TEST_F(DrivenLauncher, ADroppedDiscImageIsUnpackedBesideTheProgram) {
    const fs::path image = make_disc_image(place);
    const fs::path target = place.app() / "game";
    // Escape ends a launcher whose start was refused; after a start it
    // would stay queued for the next run.  After a start nothing is waited
    // for either: a launcher that took the key's press in one pass leaves
    // at its end, and the release stays queued.
    auto start_from_image = [&](bool refused) {
        return run(default_settings(), [&] {
            ASSERT_TRUE(sdl_events::push_drop_file(image.string())) << sdl_events::last_error();
            settle();
            key(SDLK_RETURN);  // Start game, selected because the image can start
            if (!refused) return;
            settle();
            key(SDLK_ESCAPE);
        });
    };

    GameFilesStatus status = game_files_status(kDescriptor, image.string());
    EXPECT_TRUE(status.can_start);
    EXPECT_TRUE(status.text.starts_with("Found: ") && status.text.ends_with(", disc image")) << status.text;

    LaunchResult first = start_from_image(false);
    ASSERT_EQ(first.outcome, LaunchOutcome::Start);
    EXPECT_EQ(fs::path(first.settings.game_path), target);
    EXPECT_EQ(read_file(target / "TARNA.EXE"), kAlpha);
    EXPECT_TRUE(fs::exists(target / "disc.cue"));
    std::optional<CueSheet> disc_cue = read_cue(target / "disc.cue");
    ASSERT_TRUE(disc_cue && disc_cue->tracks.size() == 2 && disc_cue->tracks[1]);
    EXPECT_TRUE(fs::equivalent(disc_cue->tracks[1]->path, place.temp / "tarn_audio.bin"));
    const std::string init_cfg = read_file(target / "INIT.CFG");
    EXPECT_NE(init_cfg.find("JOYSTICKTYP=4BUTTON\r\n"), std::string::npos) << init_cfg;
    EXPECT_NE(init_cfg.find("MUSIC=CD_AUDIO\r\n"), std::string::npos) << init_cfg;
    EXPECT_NE(read_file(place.settings_ini()).find("\nfolder=" + target.string() + "\n"), std::string::npos);

    // The next start reuses the folder: its files stay as they were.  (A
    // year ago, not the clock's epoch of 2174: Wine's _wutime64, which
    // std::filesystem calls on Windows, drops a time past 2106 without an
    // error, though Windows takes times up to the year 3000.)
    const auto year_ago = std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::now()) -
                          std::chrono::hours(24 * 365);
    fs::last_write_time(target / "TARNA.EXE", year_ago);
    fs::remove(target / "disc.cue");
    LaunchResult second = start_from_image(false);
    ASSERT_EQ(second.outcome, LaunchOutcome::Start);
    EXPECT_EQ(fs::last_write_time(target / "TARNA.EXE"), year_ago);
    EXPECT_TRUE(fs::exists(target / "disc.cue"));

    // Other files in the way: the start is refused and the launcher stays.
    fs::remove_all(target);
    place.temp.write("app/game/letter.txt", "mine");
    LaunchResult third = start_from_image(true);
    EXPECT_EQ(third.outcome, LaunchOutcome::Quit);
    EXPECT_EQ(read_file(target / "letter.txt"), "mine");
    EXPECT_FALSE(fs::exists(target / "TARNA.EXE"));
}

}  // namespace

// The SDL3 layer against real SDL2: events pushed into SDL2's queue come out
// in SDL3's layout, a virtual SDL2 controller is announced by SDL3 instance
// id, and the software renderer draws SDL3's logical presentation, render
// scale and debug text into a surface whose pixels the test reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sys/layer_lookup.h"
#include "sys/sdl3_layer.h"
#include "support/sdl2_driver.h"

namespace {

TEST(Layer, AnswersEverySdl3FunctionTheRuntimeUses) {
    ASSERT_NE(sdl3_layer_library(), nullptr);
#define RECOMP_EXPECT_ROW(result, name, parameters) EXPECT_NE(sdl3_layer_symbol(#name), nullptr) << #name;
    RECOMP_SDL3_FUNCTIONS(RECOMP_EXPECT_ROW)
#undef RECOMP_EXPECT_ROW
    EXPECT_EQ(sdl3_layer_symbol("SDL_NoSuchFunction"), nullptr);
    EXPECT_EQ(sdl3_layer_symbol(nullptr), nullptr);
}

class LayerEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(LAYER(SDL_Init)(SDL_INIT_EVENTS | SDL_INIT_GAMEPAD)); }
    void SetUp() override {
        SDL_Event drain;
        for (int pass = 0; pass < 3; ++pass)
            while (LAYER(SDL_PollEvent)(&drain)) {
            }
    }
    // SDL ends a pass over its queue at a marker of its own, so a pass can
    // come back empty with events still waiting; poll as event loops do.
    SDL_Event poll() {
        SDL_Event out;
        std::memset(&out, 0xAB, sizeof out);
        bool got = false;
        for (int pass = 0; pass < 3 && !got; ++pass) got = LAYER(SDL_PollEvent)(&out);
        EXPECT_TRUE(got);
        return out;
    }
};

using namespace sdl2_driver;

TEST_F(LayerEvents, KeyboardMouseWindowAndQuitEventsArriveInSdl3Layout) {
    struct Case {
        const char* what;
        bool (*push)();
        void (*check)(const SDL_Event&);
    };
    const Case cases[] = {
        {"key down", [] { return push_key(true, 7, scancode_a(), keycode_a(), mod_left_shift(), true); },
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_KEY_DOWN);
             EXPECT_EQ(e.key.windowID, 7u);
             EXPECT_EQ(e.key.scancode, 4u);
             EXPECT_EQ(e.key.key, uint32_t('a'));
             EXPECT_EQ(e.key.mod, 1u);
             EXPECT_TRUE(e.key.down);
             EXPECT_TRUE(e.key.repeat);
         }},
        {"key up", [] { return push_key(false, 7, scancode_f11(), keycode_f11(), 0, false); },
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_KEY_UP);
             EXPECT_EQ(e.key.scancode, 68u);
             EXPECT_EQ(e.key.key, SDLK_F11);
             EXPECT_FALSE(e.key.down);
             EXPECT_FALSE(e.key.repeat);
         }},
        {"mouse motion", [] { return push_motion(3, left_button_mask(), 100, 50, -4, 2); },
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_MOUSE_MOTION);
             EXPECT_EQ(e.motion.windowID, 3u);
             EXPECT_EQ(e.motion.state, 1u);
             EXPECT_FLOAT_EQ(e.motion.x, 100);
             EXPECT_FLOAT_EQ(e.motion.y, 50);
             EXPECT_FLOAT_EQ(e.motion.xrel, -4);
             EXPECT_FLOAT_EQ(e.motion.yrel, 2);
         }},
        {"mouse button up", [] { return push_button(false, 3, SDL_BUTTON_RIGHT, 2, 639, 479); },
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_MOUSE_BUTTON_UP);
             EXPECT_EQ(e.button.button, 3);
             EXPECT_FALSE(e.button.down);
             EXPECT_EQ(e.button.clicks, 2);
             EXPECT_FLOAT_EQ(e.button.x, 639);
             EXPECT_FLOAT_EQ(e.button.y, 479);
         }},
        {"mouse wheel", [] { return push_wheel(-1, -1.5f, 12, 34); },
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_MOUSE_WHEEL);
             EXPECT_FLOAT_EQ(e.wheel.y, -1.5f);
             EXPECT_EQ(e.wheel.integer_y, -1);
             EXPECT_FLOAT_EQ(e.wheel.mouse_x, 12);
             EXPECT_FLOAT_EQ(e.wheel.mouse_y, 34);
         }},
        {"window resized", [] { return push_window_resized(5, 800, 600); },
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_WINDOW_RESIZED);
             EXPECT_EQ(e.window.windowID, 5u);
             EXPECT_EQ(e.window.data1, 800);
             EXPECT_EQ(e.window.data2, 600);
         }},
        {"window close", [] { return push_window_close(5); },
         [](const SDL_Event& e) {
             EXPECT_EQ(e.type, SDL_EVENT_WINDOW_CLOSE_REQUESTED);
             EXPECT_EQ(e.window.windowID, 5u);
         }},
        {"quit", [] { return push_quit(); }, [](const SDL_Event& e) { EXPECT_EQ(e.type, SDL_EVENT_QUIT); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.push()) << c.what << ": " << last_error();
        SDL_Event out = poll();
        c.check(out);
        EXPECT_EQ(out.common.timestamp % 1000000u, 0u) << c.what << ": SDL2's milliseconds in nanoseconds";
        EXPECT_EQ(out.common.reserved, 0u) << c.what;
    }
}

// SDL3's joystick ids are SDL2's plus one: SDL2 counts from 0, and 0 is no
// SDL3 id.
TEST_F(LayerEvents, ControllerEventsKeepSdl3Numbering) {
    ASSERT_TRUE(push_controller_axis(42, axis_left_trigger(), -32768));
    SDL_Event out = poll();
    EXPECT_EQ(out.type, SDL_EVENT_GAMEPAD_AXIS_MOTION);
    EXPECT_EQ(out.gaxis.which, 43u);
    EXPECT_EQ(out.gaxis.axis, 4);
    EXPECT_EQ(out.gaxis.value, -32768);

    ASSERT_TRUE(push_controller_button(42, button_right_shoulder(), true));
    out = poll();
    EXPECT_EQ(out.type, SDL_EVENT_GAMEPAD_BUTTON_DOWN);
    EXPECT_EQ(out.gbutton.which, 43u);
    EXPECT_EQ(out.gbutton.button, 10);
    EXPECT_TRUE(out.gbutton.down);

    ASSERT_TRUE(push_controller_removed(42));
    out = poll();
    EXPECT_EQ(out.type, SDL_EVENT_GAMEPAD_REMOVED);
    EXPECT_EQ(out.gdevice.which, 43u);
}

TEST_F(LayerEvents, EventsSdl3WouldNotDeliverArePassedOver) {
    ASSERT_TRUE(push_text_input("a"));
    ASSERT_TRUE(push_window_take_focus(1));
    ASSERT_TRUE(push_quit());
    EXPECT_EQ(poll().type, SDL_EVENT_QUIT);
    SDL_Event out;
    for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(LAYER(SDL_PollEvent)(&out));
}

TEST_F(LayerEvents, DroppedFileNameStaysUntilTheNextPoll) {
    ASSERT_TRUE(push_drop_file("/games/disc image.iso"));
    SDL_Event out = poll();
    EXPECT_EQ(out.type, SDL_EVENT_DROP_FILE);
    ASSERT_NE(out.drop.data, nullptr);
    EXPECT_STREQ(out.drop.data, "/games/disc image.iso");
}

TEST_F(LayerEvents, VirtualControllerIsAnnouncedAndOpenedByInstanceId) {
    int index = attach_virtual_gamepad();
    ASSERT_GE(index, 0) << last_error();
    uint32_t instance = uint32_t(instance_id(index)) + 1;

    SDL_Event out;
    bool announced = false;
    for (int tries = 0; tries < 100 && !announced; ++tries) {
        while (!announced && LAYER(SDL_PollEvent)(&out))
            if (out.type == SDL_EVENT_GAMEPAD_ADDED) announced = true;
        if (!announced) LAYER(SDL_Delay)(5);
    }
    ASSERT_TRUE(announced);
    EXPECT_EQ(out.gdevice.which, instance);
    SDL_Gamepad* pad = LAYER(SDL_OpenGamepad)(out.gdevice.which);
    EXPECT_NE(pad, nullptr);
    EXPECT_EQ(LAYER(SDL_OpenGamepad)(instance + 1000), nullptr);
    EXPECT_EQ(LAYER(SDL_OpenGamepad)(0), nullptr) << "0 is no SDL3 id";
    LAYER(SDL_CloseGamepad)(pad);
    detach_virtual(index);
}

// A software renderer on an ABGR surface; pixels read back as RGBA bytes.
class LayerRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        surface = LAYER(SDL_CreateSurface)(640, 360, SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(surface, nullptr);
        renderer = LAYER(SDL_CreateSoftwareRenderer)(surface);
        ASSERT_NE(renderer, nullptr);
        clear(0, 0, 0);
    }
    void TearDown() override {
        LAYER(SDL_DestroyRenderer)(renderer);
        LAYER(SDL_DestroySurface)(surface);
    }
    void clear(uint8_t r, uint8_t g, uint8_t b) {
        LAYER(SDL_SetRenderDrawColor)(renderer, r, g, b, 255);
        LAYER(SDL_RenderClear)(renderer);
    }
    void colour(uint8_t r, uint8_t g, uint8_t b) { LAYER(SDL_SetRenderDrawColor)(renderer, r, g, b, 255); }
    uint8_t red_at(int x, int y) {
        LAYER(SDL_FlushRenderer)(renderer);
        return static_cast<uint8_t*>(surface->pixels)[y * surface->pitch + x * 4];
    }
    // The lit pixels of one row, as "#" and ".".
    std::string row(int y, int x0, int count) {
        std::string out;
        for (int x = x0; x < x0 + count; ++x) out += red_at(x, y) ? '#' : '.';
        return out;
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

TEST_F(LayerRenderer, LogicalPresentationLetterboxesAndScalesDrawing) {
    ASSERT_TRUE(LAYER(SDL_SetRenderLogicalPresentation)(renderer, 320, 240, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    colour(255, 0, 0);
    ASSERT_TRUE(LAYER(SDL_RenderFillRect)(renderer, nullptr));
    // 320x240 in 640x360 is 480x360 at x 80.
    EXPECT_EQ(red_at(79, 100), 0);
    EXPECT_EQ(red_at(80, 100), 255);
    EXPECT_EQ(red_at(559, 359), 255);
    EXPECT_EQ(red_at(560, 100), 0);

    clear(0, 0, 0);
    colour(255, 0, 0);
    SDL_FRect rect{10, 20, 4, 2};
    LAYER(SDL_RenderFillRect)(renderer, &rect);
    // Logical (10, 20) is output (80 + 15, 30); 4x2 becomes 6x3.
    EXPECT_EQ(row(31, 93, 10), "..######..");

    // The render scale multiplies inside the logical space.
    clear(0, 0, 0);
    colour(255, 0, 0);
    ASSERT_TRUE(LAYER(SDL_SetRenderScale)(renderer, 2, 2));
    SDL_FRect unit{5, 5, 2, 1};
    LAYER(SDL_RenderFillRect)(renderer, &unit);
    EXPECT_EQ(row(16, 93, 10), "..######..");
    EXPECT_EQ(red_at(95, 14), 0);
    EXPECT_EQ(red_at(95, 15), 255);
    EXPECT_EQ(red_at(95, 17), 255);
    EXPECT_EQ(red_at(95, 18), 0);
}

TEST_F(LayerRenderer, RectOutlinesAreOneRenderUnitThickInside) {
    // Without a logical size or scale: one-pixel lines on the rectangle's
    // last pixels.
    colour(255, 0, 0);
    SDL_FRect rect{10, 10, 5, 4};
    ASSERT_TRUE(LAYER(SDL_RenderRect)(renderer, &rect));
    EXPECT_EQ(row(10, 9, 7), ".#####.");
    EXPECT_EQ(row(11, 9, 7), ".#...#.");
    EXPECT_EQ(row(13, 9, 7), ".#####.");
    EXPECT_EQ(row(14, 9, 7), ".......");

    // Two output pixels per logical unit: each side is one unit wide,
    // inside the rectangle.
    clear(0, 0, 0);
    colour(255, 0, 0);
    ASSERT_TRUE(LAYER(SDL_SetRenderLogicalPresentation)(renderer, 320, 180, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    ASSERT_TRUE(LAYER(SDL_RenderRect)(renderer, &rect));  // output 20..29 x 20..27
    EXPECT_EQ(row(19, 19, 12), "............");
    EXPECT_EQ(row(20, 19, 12), ".##########.");
    EXPECT_EQ(row(21, 19, 12), ".##########.");
    EXPECT_EQ(row(22, 19, 12), ".##......##.");
    EXPECT_EQ(row(26, 19, 12), ".##########.");
    EXPECT_EQ(row(28, 19, 12), "............");
}

TEST_F(LayerRenderer, DebugTextDrawsTheFontAtTheRenderScale) {
    colour(255, 255, 255);
    ASSERT_TRUE(LAYER(SDL_RenderDebugText)(renderer, 0, 0, "A"));
    for (unsigned r = 0; r < 8; ++r) {
        std::string expected;
        for (unsigned bit = 0; bit < 8; ++bit) expected += (sdl3_layer::font_row('A', r) & (0x80 >> bit)) ? '#' : '.';
        EXPECT_EQ(row(int(r), 0, 8), expected) << "row " << r;
    }
    EXPECT_EQ(row(0, 8, 8), "........") << "one character, one cell";

    // At scale 2 in a 2x logical space each glyph pixel is 4x4.
    clear(0, 0, 0);
    colour(255, 255, 255);
    LAYER(SDL_SetRenderLogicalPresentation)(renderer, 320, 180, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    LAYER(SDL_SetRenderScale)(renderer, 2, 2);
    LAYER(SDL_RenderDebugText)(renderer, 10, 10, "|");
    // "|" is lit in column 3 of rows 0..6: output x 40 + 12 .. 15, y 40 .. 67.
    EXPECT_EQ(row(40, 50, 8), "..####..");
    EXPECT_EQ(row(67, 50, 8), "..####..");
    EXPECT_EQ(row(68, 50, 8), "........");

    // Each character of the UTF-8 text is one cell with its glyph: "é" its
    // own, "日" (three bytes) the one of characters the font lacks, then "?".
    clear(0, 0, 0);
    colour(255, 255, 255);
    LAYER(SDL_SetRenderLogicalPresentation)(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    LAYER(SDL_SetRenderScale)(renderer, 1, 1);
    LAYER(SDL_RenderDebugText)(renderer, 0, 0, "\xC3\xA9\xE6\x97\xA5?");
    const char32_t shown[] = {U'\u00E9', U'\u65E5', U'?', U' '};
    for (std::size_t cell = 0; cell < std::size(shown); ++cell)
        for (unsigned r = 0; r < 8; ++r) {
            std::string expected;
            for (unsigned bit = 0; bit < 8; ++bit)
                expected += (sdl3_layer::font_row(shown[cell], r) & (0x80 >> bit)) ? '#' : '.';
            EXPECT_EQ(row(int(r), int(cell) * 8, 8), expected) << "cell " << cell << ", row " << r;
        }
}

TEST_F(LayerRenderer, EventCoordinatesFollowTheView) {
    LAYER(SDL_SetRenderLogicalPresentation)(renderer, 320, 240, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.x = 80;
    e.motion.y = 0;
    e.motion.xrel = 3;
    e.motion.yrel = -3;
    ASSERT_TRUE(LAYER(SDL_ConvertEventToRenderCoordinates)(renderer, &e));
    EXPECT_FLOAT_EQ(e.motion.x, 0);
    EXPECT_FLOAT_EQ(e.motion.y, 0);
    EXPECT_FLOAT_EQ(e.motion.xrel, 2);
    EXPECT_FLOAT_EQ(e.motion.yrel, -2);

    SDL_Event b{};
    b.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    b.button.x = 560;
    b.button.y = 360;
    LAYER(SDL_ConvertEventToRenderCoordinates)(renderer, &b);
    EXPECT_FLOAT_EQ(b.button.x, 320);
    EXPECT_FLOAT_EQ(b.button.y, 240);

    float wx = 0, wy = 0;
    ASSERT_TRUE(LAYER(SDL_RenderCoordinatesToWindow)(renderer, 160, 120, &wx, &wy));
    EXPECT_FLOAT_EQ(wx, 320);
    EXPECT_FLOAT_EQ(wy, 180);
}

TEST_F(LayerRenderer, ReadPixelsAndConvertSurfaceGiveTheDrawnPicture) {
    clear(10, 20, 30);
    colour(200, 100, 50);
    SDL_FRect rect{0, 0, 1, 1};
    LAYER(SDL_RenderFillRect)(renderer, &rect);
    SDL_Surface* read = LAYER(SDL_RenderReadPixels)(renderer, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->w, 640);
    EXPECT_EQ(read->h, 360);
    SDL_Surface* rgb = LAYER(SDL_ConvertSurface)(read, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->format, SDL_PIXELFORMAT_RGB24);
    const auto* p = static_cast<const uint8_t*>(rgb->pixels);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[5]}), (std::vector<int>{200, 100, 50, 10, 20, 30}));
    LAYER(SDL_DestroySurface)(rgb);
    LAYER(SDL_DestroySurface)(read);
}

TEST(LayerFont, EveryPrintableCharacterHasItsOwnGlyph) {
    std::set<std::vector<uint8_t>> seen;
    for (int c = 32; c <= 126; ++c) {
        std::vector<uint8_t> glyph;
        for (unsigned r = 0; r < 8; ++r) glyph.push_back(sdl3_layer::font_row(uint8_t(c), r));
        bool lit = false;
        for (uint8_t bits : glyph) lit |= bits != 0;
        EXPECT_EQ(lit, c != ' ') << "character " << c;
        EXPECT_TRUE(seen.insert(glyph).second) << "character " << char(c) << " looks like another";
        for (uint8_t bits : glyph) EXPECT_EQ(bits & 0x81, 0) << "character " << char(c) << " keeps its margins";
    }
    EXPECT_EQ(sdl3_layer::font_row(31, 0), 0);
    EXPECT_EQ(sdl3_layer::font_row(127, 3), 0);
}

// As in SDL3's font: Latin-1 from U+00A1 on has its glyphs (the soft hyphen
// none), the controls and no-break space between draw nothing, and every
// other character draws one glyph of its own, unlike any character's.
TEST(LayerFont, Latin1HasItsGlyphsAndOtherCharactersOneOfTheirOwn) {
    auto glyph = [](char32_t c) {
        std::vector<uint8_t> rows;
        for (unsigned r = 0; r < 8; ++r) rows.push_back(sdl3_layer::font_row(c, r));
        return rows;
    };
    const std::vector<uint8_t> blank(8, 0), lacking = glyph(U'\u65E5');
    std::set<std::vector<uint8_t>> seen;
    for (char32_t c = 33; c <= 126; ++c) seen.insert(glyph(c));
    for (char32_t c = 0xA1; c <= 0xFF; ++c) {
        if (c == 0xAD) {
            EXPECT_EQ(glyph(c), blank) << "the soft hyphen";
            continue;
        }
        EXPECT_NE(glyph(c), blank) << "U+" << std::hex << uint32_t(c);
        EXPECT_TRUE(seen.insert(glyph(c)).second) << "U+" << std::hex << uint32_t(c) << " looks like another";
    }
    for (char32_t c : {0x7Fu, 0x80u, 0x85u, 0x9Fu, 0xA0u}) EXPECT_EQ(glyph(c), blank) << "U+" << std::hex << uint32_t(c);
    EXPECT_NE(lacking, blank);
    EXPECT_FALSE(seen.contains(lacking)) << "the glyph of a character the font lacks is no character's";
    for (char32_t c : {0x100u, 0x20ACu, 0xFFFDu, 0x1F600u}) EXPECT_EQ(glyph(c), lacking) << "U+" << std::hex << uint32_t(c);
}

}  // namespace

// The input, guest-memory and diagnostic steps: what they post, write and
// print.
#include <limits>

#include "host/dos/dos.h"
#include "host/video/window.h"
#include "script_fixture.h"

namespace {

using Messages = std::vector<std::array<uint32_t, 3>>;

class ScriptSteps : public ScriptFixture {
protected:
    std::string run(std::string_view script) {
        use_script(script);
        return printed_by([&] { run_script_steps(c); });
    }
    Messages messages() {
        Messages out;
        for (const QueuedMessage& m : c.host->message_queue) out.push_back({m.message, m.wparam, m.lparam});
        c.host->message_queue.clear();
        return out;
    }
    DosMouse& mouse() { return c.host->dos->mouse; }
};

constexpr uint32_t KEYDOWN = 0x100, KEYUP = 0x101, CHAR = 0x102, COMMAND = 0x111;
constexpr uint32_t MOUSEMOVE = 0x200, LBUTTONDOWN = 0x201, LBUTTONUP = 0x202;

TEST_F(ScriptSteps, MovePutsTheCursorWhereItSaysAndTellsTheGame) {
    const struct {
        std::string_view step;
        uint32_t x, y;
        int32_t dos_motion_x, dos_motion_y;
    } cases[] = {
        {"move:700,500", 700, 500, 1000, 1000},  // unclamped; pushes past the bottom right
        {"move:0,0", 0, 0, -1000, -1000},
        {"move:639,479", 639, 479, 1000, 1000},
        {"move:638,478", 638, 478, 0, 0},
        {"move:1,0", 1, 0, 0, -1000},
        {"move:320", 320, 0, 0, -1000},  // a missing Y reads as 0
        {"move:70000,65536", 70000, 65536, 1000, 1000},
    };
    for (bool dos : {false, true}) {
        c.host->machine_tick = dos;
        for (const auto& [text, x, y, mx, my] : cases) {
            SCOPED_TRACE(testing::Message() << text << (dos ? " (DOS)" : ""));
            mouse().pending_motion[0] = mouse().pending_motion[1] = 5;
            EXPECT_EQ(run(text), "");
            EXPECT_EQ(c.host->cursor_position[0], x);
            EXPECT_EQ(c.host->cursor_position[1], y);
            EXPECT_EQ(messages(), (Messages{{MOUSEMOVE, 0, static_cast<uint32_t>(y << 16 | x)}}));
            EXPECT_EQ(mouse().pending_motion[0], 5 + (dos ? mx : 0));
            EXPECT_EQ(mouse().pending_motion[1], 5 + (dos ? my : 0));
        }
    }
    // Motion that no handler takes piles up; it stops at the ends of its range.
    mouse().pending_motion[0] = std::numeric_limits<int32_t>::max() - 10;
    mouse().pending_motion[1] = std::numeric_limits<int32_t>::min() + 10;
    run("move:700,0");
    messages();
    EXPECT_EQ(mouse().pending_motion[0], std::numeric_limits<int32_t>::max());
    EXPECT_EQ(mouse().pending_motion[1], std::numeric_limits<int32_t>::min());
}

TEST_F(ScriptSteps, ClickMovesThenPressesAndReleasesTheLeftButton) {
    EXPECT_EQ(run("click:10"), "");
    EXPECT_EQ(c.host->cursor_position[0], 10u);
    EXPECT_EQ(c.host->cursor_position[1], 0u);
    EXPECT_EQ(messages(), (Messages{{MOUSEMOVE, 0, 10}, {LBUTTONDOWN, 1, 10}, {LBUTTONUP, 0, 10}}));
    EXPECT_TRUE(mouse().events.empty()) << "not a DOS program";

    c.host->machine_tick = true;
    run("click:5,6");
    EXPECT_TRUE(mouse().events.empty()) << "the game installed no mouse handler";
    mouse().handler_on = 1;
    run("click:5,6 click:7,8");
    EXPECT_EQ(mouse().events, (std::deque<uint32_t>{1, 0, 1, 0}));
    // The handler's queue holds at most 16 button states.
    for (int i = 0; i < 10; ++i) run("click:5,6");
    EXPECT_EQ(mouse().events.size(), 16u);
}

TEST_F(ScriptSteps, KeysOfAWindowsProgramBecomeKeyMessages) {
    const std::pair<std::string_view, Messages> cases[] = {
        {"key:13", {{KEYDOWN, 13, 0}, {CHAR, 13, 0}, {KEYUP, 13, 0}}},
        {"key:65", {{KEYDOWN, 65, 0}, {KEYUP, 65, 0}}},
        {"key:8", {{KEYDOWN, 8, 0}, {CHAR, 8, 0}, {KEYUP, 8, 0}}},
        {"key:9", {{KEYDOWN, 9, 0}, {CHAR, 9, 0}, {KEYUP, 9, 0}}},
        {"key:27", {{KEYDOWN, 27, 0}, {CHAR, 27, 0}, {KEYUP, 27, 0}}},
        {"key:+32", {{KEYDOWN, 32, 0}, {KEYUP, 32, 0}}},
        {"type:Ab", {{KEYDOWN, 65, 0}, {CHAR, 65, 0}, {KEYUP, 65, 0}, {KEYDOWN, 66, 0}, {CHAR, 98, 0}, {KEYUP, 66, 0}}},
        {"type:z1",
         {{KEYDOWN, 90, 0}, {CHAR, 122, 0}, {KEYUP, 90, 0}, {KEYDOWN, 49, 0}, {CHAR, 49, 0}, {KEYUP, 49, 0}}},
        {"type:\u00e9", {}},  // outside ASCII: skipped
        {"type:a:b", {{KEYDOWN, 65, 0}, {CHAR, 97, 0}, {KEYUP, 65, 0}, {KEYDOWN, 58, 0}, {CHAR, 58, 0}, {KEYUP, 58, 0},
                      {KEYDOWN, 66, 0}, {CHAR, 98, 0}, {KEYUP, 66, 0}}},
        {"command:3e8", {{COMMAND, 0x3E8, 0}}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(run(text), "") << text;
        EXPECT_EQ(messages(), expected) << text;
    }
}

TEST_F(ScriptSteps, KeysOfADosProgramGoToTheKeyboardNotTheMessageQueue) {
    c.host->machine_tick = true;
    EXPECT_EQ(run("key:13 key:999999"), "");
    EXPECT_TRUE(messages().empty());
    // Text is typed as messages in every mode.
    run("type:x");
    EXPECT_EQ(messages().size(), 3u);
}

TEST_F(ScriptSteps, ControllerStepsPrintWhereTheCursorIs) {
    c.host->cursor_position[0] = 12;
    c.host->cursor_position[1] = 34;
    // A name that is none of the buttons' says which one it pulls or presses.
    EXPECT_EQ(run("trigger:lt trigger:LT trigger trigger:rt pad:start pad:east pad:x pad:south pad hold:0 hold:0,0 "
                  "stick:0.5,-1"),
              "trigger lt at (12, 34)\n"
              "script step trigger:LT: \"LT\" isn't lt or rt, so rt is used\n"
              "trigger LT at (12, 34)\n"
              "trigger  at (12, 34)\n"
              "trigger rt at (12, 34)\n"
              "pad start at (12, 34)\n"
              "pad east at (12, 34)\n"
              "script step pad:x: \"x\" isn't start, east or south, so south is used\n"
              "pad x at (12, 34)\n"
              "pad south at (12, 34)\n"
              "pad  at (12, 34)\n");
}

TEST_F(ScriptSteps, AltAsksForTheMenuAndStatsTogglesTheOverlay) {
    run("alt");
    EXPECT_TRUE(c.host->menu_requested);

    EXPECT_EQ(run("stats"), "") << "without a window nothing happens";
    c.host->window.reset(new GameWindow());
    run("stats");
    EXPECT_TRUE(c.host->window->stats_overlay);
    run("stats");
    EXPECT_FALSE(c.host->window->stats_overlay);
}

TEST_F(ScriptSteps, PeekAndPokeReadAndWriteGuestDwords) {
    EXPECT_EQ(run("poke:3000,deadbeef peek:3000 poke:3004 peek:3004 poke:fffffffc,1234 peek:fffffffc"),
              "poke 3000 = 0xdeadbeef\npeek 3000 = 0xdeadbeef\npoke 3004 = 0x0\npeek 3004 = 0x0\n"
              "poke fffffffc = 0x1234\npeek fffffffc = 0x1234\n");
    EXPECT_EQ(load_u32(c, 0x3000), 0xDEADBEEFu);
    EXPECT_EQ(load_u32(c, 0xFFFFFFFC), 0x1234u);

    EXPECT_EQ(run("poke:fffffffd,1 peek:ffffffff"),
              "poke fffffffd: past the end of the game's memory, nothing written\n"
              "peek ffffffff: past the end of the game's memory\n");
    EXPECT_EQ(load_u32(c, 0xFFFFFFFC), 0x1234u);
}

TEST_F(ScriptSteps, HitsListTheCountedRoutinesOfOneModule) {
    c.entry_counts = {{0x1000010, 5}, {0x1000000, 2}, {0x2000000, 9}, {0xFFFFFF, 1}, {0x1FFFFFF, 3}};
    c.trace_routines = true;
    EXPECT_EQ(run("hits:1000000"), "hit 400000 2\nhit 400010 5\nhit 13fffff 3\n");
    EXPECT_FALSE(c.trace_routines);
    EXPECT_EQ(run("hits:2000000"), "hit 400000 9\n");

    run("profile");
    EXPECT_TRUE(c.trace_routines);
    EXPECT_TRUE(c.entry_counts.empty());
    EXPECT_EQ(run("hits:1000000"), "");
}

TEST_F(ScriptSteps, StackShowsTheCodeAddressesOfTheGamesExecutable) {
    c.esp = 0x10000;
    const std::pair<uint32_t, uint32_t> words[] = {
        {0, 0x401000}, {1, 0x400FFF}, {2, 0x49E3FF}, {3, 0x49E400}, {4, 0x1234}, {255, 0x402000}, {256, 0x403000},
    };
    for (const auto& [slot, value] : words) store_u32(c, c.esp + 4 * slot, value);
    EXPECT_EQ(run("stack"), "stack 401000 49e3ff 402000\n");

    c.host->modules.push_back(ModuleInfo{"game.exe", {}, 0x1000000, 0, true});
    store_u32(c, c.esp + 8, 0x1001000);
    EXPECT_EQ(run("stack"), "stack 1001000\n");
}

TEST_F(ScriptSteps, FpsReportsAndResetsTheTimingFigures) {
    Host& h = *c.host;
    h.idle_seconds = 1e9;
    h.present_seconds = 2e9;
    h.vga_status_reads = 7;
    h.vga_status_sleep_seconds = 1;
    for (int i = 100; i >= 0; --i) h.script_frame_times.push_back(static_cast<float>(i));
    const auto before = runner().fps_since;
    std::string out = run("fps");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "0.0 frames a second");
    EXPECT_TRUE(lines[1].find("% asleep, ") != std::string::npos && lines[1].ends_with("% putting frames on screen"))
        << lines[1];
    EXPECT_TRUE(lines[2].starts_with("7 VGA status reads, ")) << lines[2];
    // The positions are taken in single precision: 100 x 0.9f is 90, not 89.99.
    EXPECT_EQ(lines[3], "frames shown 50.0 ms apart in the middle, 10% to 90% 10.0 to 90.0, 1% 99.0, longest 100.0");
    EXPECT_TRUE(h.script_frame_times.empty());
    EXPECT_EQ(h.idle_seconds, 0);
    EXPECT_EQ(h.present_seconds, 0);
    EXPECT_EQ(h.vga_status_reads, 0u);
    EXPECT_EQ(h.vga_status_sleep_seconds, 0);
    EXPECT_GT(runner().fps_since, before);

    // Without frame times there is no last line; the reset figures read 0.
    out = run("fps");
    EXPECT_NE(out.find("\n0% asleep, 0% putting frames on screen\n0 VGA status reads, 0% asleep in them\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("frames shown"), std::string::npos);
}

TEST_F(ScriptSteps, FpsAddsTheGlideFiguresWhileGlideIsOpen) {
    GlideFrameStats glide;
    glide.swaps = 40;
    glide.seconds_scanning_2d = 1e6;  // against a T of well under 1e6 seconds
    glide.layer_mode_changes = 60;
    glide.seconds_drawing = 2e6;
    glide.seconds_on_2d = 0;
    glide.locks_2d = 100;
    glide.longest_frame_seconds = 0.0334;
    runner().fps_frames = 30;
    std::string out = printed_by([&] { print_frame_report(step("fps"), glide); });
    // Ten frames since the last report.
    EXPECT_NE(out.find("% scanning 2D at 6.0 mode changes a frame\n"), std::string::npos) << out;
    EXPECT_NE(out.find("% of the time drawing, 0% on 2D, 10.0 2D locks a frame\nlongest frame 33 ms\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(runner().fps_frames, 40u);

    // No frame since then still divides by one frame.
    out = printed_by([&] { print_frame_report(step("fps"), glide); });
    EXPECT_NE(out.find("at 60.0 mode changes a frame\n"), std::string::npos) << out;
    EXPECT_TRUE(out.starts_with("0.0 frames a second\n")) << out;

    // Without Glide the report has none of these lines.
    out = printed_by([&] { print_frame_report(step("fps"), std::nullopt); });
    EXPECT_EQ(out.find("scanning 2D"), std::string::npos) << out;
    EXPECT_EQ(out.find("longest frame"), std::string::npos) << out;
}

TEST_F(ScriptSteps, FpsTakesOneFrameTimeAsEveryPosition) {
    c.host->script_frame_times = {16.5f};
    std::string out = run("fps");
    EXPECT_NE(out.find("frames shown 16.5 ms apart in the middle, 10% to 90% 16.5 to 16.5, 1% 16.5, longest 16.5\n"),
              std::string::npos)
        << out;
}

}  // namespace

// A guest context with a fresh Host for tests of the game window on a real
// X server: the window opened as the runtime opens it, pictures shown,
// frames presented until a condition holds, resizes, and xdotool on the
// window.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cpu/guest_context.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host.h"
#include "host/script/script.h"
#include "host/video/present.h"
#include "host/video/window.h"
#include "support/test_system.h"
#include "support/window_tools.h"
#include "sys/guest_memory.h"

// Presents frames until the condition holds; false when it still doesn't
// after `limit`.
inline bool present_until(GuestContext& c, std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        present_frame(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Asks for a game window of w x h pixels and presents frames until SDL
// reports that size.
inline bool resize_game_window(GuestContext& c, std::chrono::milliseconds limit, int w, int h) {
    SDL(SDL_SetWindowSize)(c.host->window->sdl_window, w, h);
    return present_until(c, limit, [&] {
        int pw = 0, ph = 0;
        SDL(SDL_GetWindowSizeInPixels)(c.host->window->sdl_window, &pw, &ph);
        return pw == w && ph == h;
    });
}

class GameWindowFixture : public ::testing::Test {
protected:
    // The window's title is `game_name`; conditions are polled for at most
    // `poll_limit`.
    GameWindowFixture(std::string game_name, std::chrono::milliseconds poll_limit) : poll_limit_(poll_limit) {
        for (const char* name : {"RECOMP_GLIDE", "RECOMP_FULLSCREEN", "RECOMP_NO_VSYNC", "RECOMP_HEADLESS",
                                 "RECOMP_SCRIPT"})
            test_system::unset_env(name);
        c.mem = clear_guest_memory();
        c.host.reset(new Host(std::filesystem::temp_directory_path()));
        c.host->script.reset(new ScriptRunner("", ""));
        c.host->game_name = std::move(game_name);
    }

    Host& host() { return *c.host; }
    GameWindow& window() { return *c.host->window; }

    // Opens the window into the Host; what video_open printed, which is
    // also shown in the test's output when no window came of it.
    std::string open_window(std::span<const uint8_t> icon = {}, GlLookup lookup = nullptr) {
        ::testing::internal::CaptureStdout();
        host().window = video_open(host().game_name, icon, lookup);
        std::string printed = ::testing::internal::GetCapturedStdout();
        if (!host().window) std::fputs(printed.c_str(), stdout);
        return printed;
    }
    // Presents frames until the condition holds; false when it still
    // doesn't after the fixture's limit.
    bool poll_until(const std::function<bool()>& condition) { return present_until(c, poll_limit_, condition); }
    // Asks for a window of w x h pixels and waits until SDL reports it.
    bool resize(int w, int h) { return resize_game_window(c, poll_limit_, w, h); }
    // The game's next picture, presented.
    void show(const Rgb565Frame& frame) {
        host().ddraw->gdi_frame.reset(new Rgb565Frame(frame));
        ++host().ddraw->frame_count;
        present_frame(c);
    }
    // Moves the X pointer to the screen's far corner, beyond any window a
    // test opens, so that a window that appears beneath it gets no pointer
    // motion the test didn't make (Windows gives a window shown under the
    // pointer a mouse move; X gives only an enter).
    static void park_pointer() { EXPECT_EQ(run_x_tool({"xdotool", "mousemove", "100000", "100000"}), 0); }
    // xdotool on this test's window, focused first; started, not waited for.
    test_system::Child start_xdotool(const std::vector<std::string>& commands) {
        std::vector<std::string> args = {"xdotool", "search", "--sync", "--name", host().game_name,
                                         "windowfocus", "--sync"};
        args.insert(args.end(), commands.begin(), commands.end());
        return start_x_tool(args);
    }

    GuestContext c;

private:
    std::chrono::milliseconds poll_limit_;
};

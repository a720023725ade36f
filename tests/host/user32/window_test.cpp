/*
 * Drives the emulated window, message, cursor and GDI functions by name through Win32Fixture and
 * checks their results, the guest memory they fill and the messages that reach the recording
 * procedures. Messages travel two ways: calls such as CreateWindowExA and SendMessageA enter the
 * procedure at once and land in calls(), while quit, paint, scripted and timer messages wait in
 * the host's queue until PeekMessageA or GetMessageA takes them. Tests that look at the window
 * procedure create the window first, since that also registers the procedure.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "host/ddraw/ddraw.h"
#include "host/script/script.h"
#include "host/user32/functions.h"
#include "host/video/frame.h"
#include "win32_fixture.h"

namespace {

using ::testing::ElementsAre;

constexpr uint32_t WM_CHAR = 0x102, WM_COMMAND = 0x111, WM_LBUTTONDOWN = 0x201;

class Window : public ::testing::Test, public Win32Fixture {
protected:
    // Guest addresses for the MSG and the class structure, clear of the texts, which the fixture
    // places from 0x10000 up.
    static constexpr uint32_t kMsg = 0x20000, kClass = 0x21000;

    uint32_t create_window(uint32_t menu = 0) {
        // Offset 4 of WNDCLASSA holds the window procedure; registering it first is what lets the
        // window's messages reach the recorder.
        store_u32(c, kClass + 4, kWindowProc);
        call("RegisterClassA", {kClass});
        return call("CreateWindowExA", {0, 0, 0, 0, 0, 0, 640, 480, 0, menu, 0, 0});
    }
    // One PeekMessageA; the message number delivered, or none.
    std::optional<uint32_t> peek(uint32_t remove = 1) {
        // On 0 the MSG may still hold an earlier message, so it isn't read.
        if (call("PeekMessageA", {kMsg, 0, 0, 0, remove}) == 0) return std::nullopt;
        return load_u32(c, kMsg + 4);
    }
    // Relies on peek() removing what it returns; otherwise the loop would never end.
    std::vector<uint32_t> drain() {
        std::vector<uint32_t> out;
        while (auto m = peek()) out.push_back(*m);
        return out;
    }
    // The record expected for a message to the main window. It reads the current handle, so it is
    // of use only after create_window.
    ProcedureCall sent(uint32_t message, uint32_t wparam = 0, uint32_t lparam = 0) {
        return {kWindowProc, c.host->main_window, message, wparam, lparam};
    }
    void give_gdi_frame() { c.host->ddraw->gdi_frame = std::make_unique<Rgb565Frame>(); }
};

TEST_F(Window, EveryNameOfTheTablesIsServed) {
    const char* user32[] = {
        "RegisterClassA", "CreateWindowExA", "ShowWindow", "UpdateWindow", "DestroyWindow", "DefWindowProcA",
        "GetMessageA", "PeekMessageA", "PostQuitMessage", "SendMessageA", "DispatchMessageA", "TranslateMessage",
        "WaitMessage", "GetActiveWindow", "GetForegroundWindow", "SetFocus", "FindWindowA", "GetWindowLongA",
        "SetWindowTextA", "ClientToScreen", "SetWindowPos", "SetClassLongA", "IsIconic", "RegisterWindowMessageA",
        "GetWindowRect", "GetCursorPos", "SetCursorPos", "GetClipCursor", "ClipCursor", "SetCursor", "ShowCursor",
        "LoadCursorA", "LoadIconA", "GetSystemMetrics", "SetRect", "OemKeyScan", "MessageBoxA", "LoadMenuA",
        "DestroyMenu", "GetMenu", "SetMenu", "CheckMenuRadioItem", "EnableMenuItem", "SetMenuItemInfoA",
        "LoadAcceleratorsA", "TranslateAcceleratorA", "DialogBoxParamA", "EndDialog", "GetDC", "GetWindowDC",
        "BeginPaint", "EndPaint", "ReleaseDC", "FillRect", "InvalidateRect", "SetTimer", "KillTimer", "wsprintfA",
        "wvsprintfA", "GetDlgItem", "GetDlgItemTextA", "SetDlgItemTextA", "SendDlgItemMessageA",
        "CheckRadioButton", "EnableWindow", "GetDialogBaseUnits"};
    const char* gdi32[] = {"CreateCompatibleDC", "DeleteDC", "GetStockObject", "SelectObject", "DeleteObject",
                           "CreateSolidBrush", "CreateFontA", "CreatePalette", "SelectPalette", "RealizePalette",
                           "GetSystemPaletteEntries", "SetDIBColorTable", "GetDeviceCaps", "SetBkColor",
                           "SetBkMode", "SetTextColor", "SetTextAlign", "TextOutA", "BitBlt", "StretchBlt"};
    // The counts catch a name dropped from the lists above.
    EXPECT_EQ(std::size(user32), 66u);
    EXPECT_EQ(std::size(gdi32), 20u);
    for (const char* name : user32) EXPECT_NE(resolve_user32(name), nullptr) << name;
    for (const char* name : gdi32) EXPECT_NE(resolve_gdi32(name), nullptr) << name;
    // Exact names only, and each DLL its own.
    EXPECT_EQ(resolve_user32("getmessagea"), nullptr);
    EXPECT_EQ(resolve_user32("GetMessageW"), nullptr);
    EXPECT_EQ(resolve_user32("BitBlt"), nullptr);
    EXPECT_EQ(resolve_gdi32("GetDC"), nullptr);
}

TEST_F(Window, OemKeyScanTable) {
    struct Row {
        uint32_t character, expected;
    };
    // The low word is the scan code and bit 16 stands for Shift: 'A' is 0x1001E where 'a' is 0x1E.
    // A character without an answer gives 0xFFFFFFFF. Only the low byte counts, so 0x161 reads as
    // 0x61, 'a'.
    const Row rows[] = {
        {'A', 0x1001E}, {'a', 0x1E}, {'!', 0xFFFFFFFF}, {' ', 57},   {'1', 2},      {'=', 13},
        {'q', 16},      {']', 27},   {';', 39},         {'`', 41},   {'\\', 43},    {'/', 53},
        {'Z', 0x1002C}, {0xE9, 0xFFFFFFFF}, {0x161, 0x1E}, {0, 0xFFFFFFFF},
    };
    for (const Row& r : rows) EXPECT_EQ(call("OemKeyScan", {r.character}), r.expected) << r.character;
}

TEST_F(Window, GdiAnswers) {
    struct Row {
        const char* name;
        std::initializer_list<uint32_t> args;
        uint32_t result;
    };
    // The number of arguments matters as much as the result, since call checks that the function
    // removed exactly as many: CreateFontA has to take off 14.
    const Row rows[] = {
        {"GetDC", {0}, 32},
        {"GetWindowDC", {0x104}, 32},
        {"BeginPaint", {0x104, 0x22000}, 32},
        {"EndPaint", {0x104, 0x22000}, 1},
        {"ReleaseDC", {0x104, 32}, 1},
        {"FillRect", {32, 0, 44}, 1},
        {"InvalidateRect", {0x104, 0, 1}, 1},
        {"CreateCompatibleDC", {32}, 36},
        {"DeleteDC", {36}, 1},
        {"GetStockObject", {4}, 40},
        {"SelectObject", {36, 44}, 40},
        {"DeleteObject", {44}, 1},
        {"CreateSolidBrush", {0xFF}, 44},
        {"CreateFontA", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 48},
        {"CreatePalette", {0x22000}, 52},
        {"SelectPalette", {32, 52, 0}, 52},
        {"RealizePalette", {32}, 0},
        {"GetSystemPaletteEntries", {32, 0, 256, 0x23000}, 0},
        {"SetDIBColorTable", {36, 0, 256, 0x23000}, 0},
        {"GetDeviceCaps", {32, 12}, 16},
        {"GetDeviceCaps", {32, 14}, 1},
        {"GetDeviceCaps", {32, 8}, 0},
        {"GetDeviceCaps", {32, 10}, 0},
        {"SetBkColor", {32, 0}, 0},
        {"SetBkMode", {32, 1}, 1},
        {"SetTextColor", {32, 0}, 0},
        {"SetTextAlign", {32, 0}, 0},
        {"TextOutA", {32, 0, 0, 0x22000, 3}, 1},
        {"BitBlt", {32, 0, 0, 640, 480, 36, 0, 0, 0xCC0020}, 1},
        {"StretchBlt", {32, 0, 0, 640, 480, 36, 0, 0, 320, 240, 0xCC0020}, 1},
    };
    // 0xAA shows which bytes get written: BeginPaint must zero all 64 of its structure, and the
    // palette buffer must stay as it is.
    guest_memset(c, 0x22000, 64, 0xAA);
    guest_memset(c, 0x23000, 1024, 0xAA);
    for (const Row& r : rows) EXPECT_EQ(call(r.name, r.args), r.result) << r.name;
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(load_u8(c, 0x22000 + i), 0) << "PAINTSTRUCT byte " << i;
    EXPECT_EQ(load_u8(c, 0x23000), 0xAA) << "GetSystemPaletteEntries writes nothing";
    EXPECT_EQ(c.host->last_handle, 0x100u) << "painting makes no guest handles";
}

TEST_F(Window, CreateShowAndDestroySendTheirMessagesInOrder) {
    guest_memset(c, CREATESTRUCT_ADDRESS, 64, 0xAA);
    const uint32_t window = create_window();
    // Handles go up by 4 from 0x100, so the first is 0x104 and the next 0x108.
    EXPECT_EQ(window, 0x104u);
    EXPECT_EQ(c.host->main_window, window);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(load_u8(c, CREATESTRUCT_ADDRESS + i), 0);
    // Only the first window is real: a second call uses up a handle but sends nothing and leaves
    // main_window alone.
    EXPECT_EQ(call("CreateWindowExA", {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}), 0x108u) << "a window that doesn't exist";
    EXPECT_EQ(c.host->main_window, window);

    call("ShowWindow", {window, 5});
    call("ShowWindow", {window, 5});
    EXPECT_EQ(call("DestroyWindow", {window}), 1u);
    EXPECT_EQ(call("DestroyWindow", {0x108}), 0u);
    // Creation, then show, application activation, window activation and focus, then the two
    // messages of destruction. The second ShowWindow and the destruction of 0x108 add none.
    EXPECT_THAT(calls(), ElementsAre(sent(0x01, 0, CREATESTRUCT_ADDRESS), sent(0x18, 1), sent(0x1C, 1),
                                     sent(0x06, 1), sent(0x07), sent(0x02), sent(0x82)));
}

// The quit message 0x12 is delivered first and holds nothing back; the script's key turns into a
// press and a release.
TEST_F(Window, TheQueueDeliversInThePumpsOrder) {
    create_window();
    advance(std::chrono::milliseconds(5));
    // Due 10 ms from here, exactly the instant the second advance reaches.
    call("SetTimer", {c.host->main_window, 7, 10, 0});
    call("PostQuitMessage", {3});  // queued before the pump runs
    *c.host->script = ScriptRunner("command:5 key:65", "");
    advance(std::chrono::milliseconds(10));
    // Script steps first, then due timers, appended behind what was queued.
    EXPECT_THAT(drain(), ElementsAre(0x12, WM_COMMAND, 0x100, 0x101, 0x113));
}

TEST_F(Window, PeekLeavesTheMessageWithoutRemove) {
    guest_memset(c, kMsg, 28, 0xAA);
    EXPECT_EQ(peek(), std::nullopt);
    EXPECT_EQ(load_u32(c, kMsg), 0xAAAAAAAAu) << "an empty queue writes nothing";
    call("PostQuitMessage", {9});
    // Queues a paint message, 0x0F, even without a window, as a second message behind the quit.
    call("UpdateWindow", {0});
    EXPECT_EQ(peek(0), 0x12u);
    EXPECT_EQ(peek(0), 0x12u);
    EXPECT_EQ(load_u32(c, kMsg + 8), 9u);
    EXPECT_EQ(peek(2), 0x12u) << "only bit 0 removes";
    EXPECT_EQ(peek(1), 0x12u);
    EXPECT_EQ(peek(1), 0x0Fu);
}

TEST_F(Window, TheMsgCarriesTheMainWindowAndTheCursor) {
    c.host->cursor_position[0] = 12;
    c.host->cursor_position[1] = 34;
    call("PostQuitMessage", {0});
    ASSERT_TRUE(peek());
    // MSG has the window at 0 and the cursor's x and y at 20 and 24.
    EXPECT_EQ(load_u32(c, kMsg), 0u) << "no window yet";
    EXPECT_EQ(load_u32(c, kMsg + 20), 12u);
    EXPECT_EQ(load_u32(c, kMsg + 24), 34u);
    const uint32_t window = create_window();
    call("PostQuitMessage", {0});
    ASSERT_TRUE(peek());
    EXPECT_EQ(load_u32(c, kMsg), window);
}

TEST_F(Window, GetMessageReturnsZeroForQuit) {
    call("UpdateWindow", {0});
    call("PostQuitMessage", {4});
    // The queue is in order of arrival, so the paint message comes first. The quit message turns
    // the result into 0, yet its exit code is still written to wparam.
    EXPECT_EQ(call("GetMessageA", {kMsg, 0, 0, 0}), 1u);
    EXPECT_EQ(call("GetMessageA", {kMsg, 0, 0, 0}), 0u);
    EXPECT_EQ(load_u32(c, kMsg + 8), 4u);
    EXPECT_TRUE(c.host->message_queue.empty());
}

TEST_F(Window, ALateTimerFiresOnceAndCountsOnFromItsDelivery) {
    create_window();
    // Without a window the id asked for, 5, is ignored and the runtime picks its own; the message
    // carries it in wparam and the procedure in lparam.
    const uint32_t id = call("SetTimer", {0, 5, 100, kTimerProc});
    EXPECT_NE(id, 5u);
    // One message stands for all ten missed periods. The next period counts from the delivery, so
    // 99 ms later nothing is due and 1 ms more makes it 100.
    advance(std::chrono::seconds(1));  // ten periods late
    EXPECT_THAT(drain(), ElementsAre(0x113));
    EXPECT_EQ(load_u32(c, kMsg + 8), id);
    EXPECT_EQ(load_u32(c, kMsg + 12), kTimerProc);
    advance(std::chrono::milliseconds(99));
    EXPECT_THAT(drain(), ElementsAre());
    advance(std::chrono::milliseconds(1));
    EXPECT_THAT(drain(), ElementsAre(0x113));
}

TEST_F(Window, DispatchSendsTimersToTheirProcedureAndTheRestToTheWindow) {
    const uint32_t window = create_window();
    calls().clear();
    // Two different results show that DispatchMessageA passes on what the procedure gave. The
    // fixture's constructor clears the hook, so it doesn't reach the next test.
    hook() = [](GuestContext&, const ProcedureCall& p) { return p.message == 0x113 ? 0x77u : 0x55u; };
    auto dispatch = [&](uint32_t message, uint32_t wparam, uint32_t lparam) {
        store_u32(c, kMsg + 4, message);
        store_u32(c, kMsg + 8, wparam);
        store_u32(c, kMsg + 12, lparam);
        return call("DispatchMessageA", {kMsg});
    };
    EXPECT_EQ(dispatch(0x113, 9, kTimerProc), 0x77u);
    EXPECT_EQ(dispatch(0x113, 9, 0), 0x77u);
    EXPECT_EQ(dispatch(WM_CHAR, 65, 0), 0x55u);
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[0].procedure, kTimerProc);
    // dispatch writes no window into the MSG, yet the procedure is given the main window.
    EXPECT_EQ(calls()[0].window, window);
    EXPECT_EQ(calls()[0].message, 0x113u);
    EXPECT_EQ(calls()[0].wparam, 9u);
    EXPECT_EQ(calls()[1], sent(0x113, 9, 0));
    EXPECT_EQ(calls()[2], sent(WM_CHAR, 65, 0));
    EXPECT_EQ(call("SendMessageA", {window, WM_COMMAND, 1, 2}), 0x55u);
    // An unknown handle reaches no procedure, so the hook's 0x55 doesn't come back.
    EXPECT_EQ(call("SendMessageA", {0x999, WM_COMMAND, 1, 2}), 0u);
}

TEST_F(Window, AProcedureThatCallsTheRuntimeAgainRunsNested) {
    hook() = [](GuestContext& c, const ProcedureCall& p) -> uint32_t {
        // Runs while DestroyWindow is still in its handler. The static call_in is used because the
        // hook has only the context, and it puts esp back, so the outer call finds its frame where
        // it left it.
        if (p.message == 0x02) call_in(c, "PostQuitMessage", {6});
        return 0;
    };
    const uint32_t window = create_window();
    call("DestroyWindow", {window});
    EXPECT_EQ(call("GetMessageA", {kMsg, 0, 0, 0}), 0u);
    EXPECT_EQ(load_u32(c, kMsg + 8), 6u);
}

TEST_F(Window, MenuRequestsAreReadByTheNextPump) {
    // Without a menu a request is dropped all the same.
    c.host->menu_requested = true;
    EXPECT_EQ(peek(), std::nullopt);
    EXPECT_FALSE(c.host->menu_requested);

    create_window(0x200);
    EXPECT_EQ(c.host->window_menu, 0x200u);
    // Without a GDI frame the releases are ordinary messages.
    c.host->message_queue.push_back({0x101, 13, 0});
    EXPECT_EQ(peek(), 0x101u);
    EXPECT_FALSE(c.host->menu_pending);

    // With a GDI frame in place, taking the release of Enter, Escape, Space or the left button out
    // of the queue marks the menu to be opened again, and the pump after that clears the mark.
    give_gdi_frame();
    for (QueuedMessage m : {QueuedMessage{0x101, 13, 0}, QueuedMessage{0x101, 27, 0}, QueuedMessage{0x101, 32, 0},
                            QueuedMessage{0x202, 0, 0}}) {
        c.host->message_queue.push_back(m);
        EXPECT_EQ(peek(0), m.message) << "not removed: nothing reopens";
        EXPECT_FALSE(c.host->menu_pending);
        EXPECT_EQ(peek(1), m.message);
        EXPECT_TRUE(c.host->menu_pending) << m.message << " " << m.wparam;
        EXPECT_EQ(peek(), std::nullopt);
        EXPECT_FALSE(c.host->menu_pending) << "the next pump opened the menu";
    }
    c.host->message_queue.push_back({0x101, 65, 0});
    c.host->message_queue.push_back({WM_LBUTTONDOWN, 0, 0});
    drain();
    EXPECT_FALSE(c.host->menu_pending);

    // Setting a menu marks it for opening by the next pump; setting 0 withdraws that.
    call("SetMenu", {c.host->main_window, 0x300});
    EXPECT_TRUE(c.host->menu_pending);
    call("SetMenu", {c.host->main_window, 0});
    EXPECT_FALSE(c.host->menu_pending);
}

TEST_F(Window, CursorAndSmallQueries) {
    struct Row {
        int32_t x, y;
        uint32_t stored_x, stored_y;
    };
    // Positions are signed and held to 0..639 and 0..479: 700, 500 becomes 639, 479. The last row
    // is what GetCursorPos reads back below.
    for (Row r : {Row{-5, 10, 0, 10}, Row{700, 500, 639, 479}, Row{320, -1, 320, 0}, Row{639, 479, 639, 479}}) {
        call("SetCursorPos", {static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y)});
        EXPECT_EQ(c.host->cursor_position[0], r.stored_x) << r.x;
        EXPECT_EQ(c.host->cursor_position[1], r.stored_y) << r.y;
    }
    call("GetCursorPos", {0x22000});
    EXPECT_EQ(load_u32(c, 0x22000), 639u);
    EXPECT_EQ(load_u32(c, 0x22004), 479u);
    call("GetWindowRect", {0, 0x22010});
    call("GetClipCursor", {0x22020});
    for (uint32_t base : {0x22010u, 0x22020u}) {
        // Right and bottom lie one past the last pixel, hence 640 and 480 where the cursor stops
        // at 639 and 479.
        EXPECT_EQ(load_u32(c, base + 8), 640u);
        EXPECT_EQ(load_u32(c, base + 12), 480u);
    }
    EXPECT_EQ(call("SetRect", {0x22030, 1, 2, 3, 4}), 1u);
    EXPECT_EQ(load_u32(c, 0x2203C), 4u);
    EXPECT_EQ(call("GetSystemMetrics", {0}), 640u);
    EXPECT_EQ(call("GetSystemMetrics", {1}), 480u);
    EXPECT_EQ(call("GetSystemMetrics", {2}), 0u);
    // 0xC000 is where the range for registered messages begins.
    EXPECT_EQ(call("RegisterWindowMessageA", {text("a")}), 0xC000u);
    EXPECT_EQ(call("LoadCursorA", {0, 32512}), 16u);
    EXPECT_EQ(call("LoadIconA", {0, 32512}), 20u);
    const uint32_t window = create_window();
    EXPECT_EQ(call("GetActiveWindow", {}), window);
    EXPECT_EQ(call("GetForegroundWindow", {}), window);
    // SetFocus answers with the main window even for handle 0.
    EXPECT_EQ(call("SetFocus", {0}), window);
}

TEST_F(Window, MessageBoxIsPrintedAndAnswersOk) {
    ::testing::internal::CaptureStdout();
    // The text argument comes before the title, but the title is printed first. The guest's byte
    // 0xE9 goes out as UTF-8, C3 A9.
    EXPECT_EQ(call("MessageBoxA", {0, text("Caf\xE9 open"), text("Title"), 0}), 1u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "message box: Title: Caf\xC3\xA9 open\n");
}

}  // namespace

/*
 * Checks SetTimer and KillTimer and the two ways a due timer is delivered: through get_message, or
 * through deliver_dialog_timers for a dialog. Time moves when a test calls advance(), so what is
 * due at each step is exact. The tests look at the timer list itself, at the ids pumped from the
 * queue and at the calls a procedure received.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "dialog_fixture.h"

namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

constexpr uint32_t kWindow = 0x900;  // not from the handle counter

class WindowTimers : public ::testing::Test, public DialogFixture {
protected:
    // get_message delivers timers of the main window, so one must be set before anything is
    // pumped.
    void SetUp() override { c.host->main_window = kWindow; }
    std::vector<WindowTimer>& timers() { return win32().window_timers; }
    // The WM_TIMER ids one pump leaves in the queue.
    std::vector<uint32_t> pump() {
        // The message is written at 0x22000. Its wparam, 8 bytes in after the window and the
        // message number, holds the timer id.
        std::vector<uint32_t> ids;
        while (get_message(c, 0x22000, 1)) ids.push_back(load_u32(c, 0x22008));
        return ids;
    }
};

TEST_F(WindowTimers, SetAndKill) {
    const uint32_t fresh = call("SetTimer", {0, 5, 100, kTimerProc});
    EXPECT_EQ(fresh, 0x104u) << "a timer without a window gets a new handle for its id";
    // The requested id 5 was replaced by the new handle, so nothing is found under it.
    EXPECT_EQ(call("KillTimer", {0, 5}), 0u);
    EXPECT_EQ(call("KillTimer", {0, fresh}), 1u);
    EXPECT_EQ(call("KillTimer", {0, fresh}), 0u);

    // The timer is stored with id 0, but the call answers 1, since 0 would mean failure.
    EXPECT_EQ(call("SetTimer", {kWindow, 0, 50, 0}), 1u);
    ASSERT_EQ(timers().size(), 1u);
    EXPECT_EQ(timers()[0].id, 0u);
    EXPECT_EQ(timers()[0].period, 50ms);

    // Periods under 10 ms are raised to 10. All three calls use id 9, so they leave one timer, not
    // three.
    for (uint32_t ms : {0u, 3u, 10u}) {
        call("SetTimer", {kWindow, 9, ms, 0});
        EXPECT_EQ(timers().back().period, 10ms) << ms;
    }
    // Setting an existing timer again restarts it at the end of the list.
    call("SetTimer", {kWindow, 7, 30, 0});
    advance(5ms);
    // The order was 0, 9, 7. Setting 0 again removes the old entry and appends the new one, giving
    // 9, 7, 0.
    call("SetTimer", {kWindow, 0, 70, 0});
    ASSERT_EQ(timers().size(), 3u);
    EXPECT_EQ(timers()[0].id, 9u);
    EXPECT_EQ(timers()[2].id, 0u);
    EXPECT_EQ(timers()[2].period, 70ms);
    EXPECT_EQ(call("KillTimer", {kWindow, 7}), 1u);
    // Id 9 exists, but for another window: a timer is identified by window and id together.
    EXPECT_EQ(call("KillTimer", {0x999, 9}), 0u);
    EXPECT_EQ(timers().size(), 2u);
}

TEST_F(WindowTimers, APumpEvery500MsGetsOneTimerPerPoll) {
    const uint32_t id = call("SetTimer", {kWindow, 3, 100, 0});
    for (int poll = 0; poll < 4; ++poll) {
        // Five periods of 100 ms pass, yet one message comes out: missed periods are not made up.
        advance(500ms);
        EXPECT_THAT(pump(), ElementsAre(id)) << poll;
    }
}

TEST_F(WindowTimers, OnlyTheMainWindowsAndWindowlessTimersReachTheQueue) {
    call("SetTimer", {kWindow, 1, 10, 0});
    call("SetTimer", {0x999, 2, 10, 0});
    const uint32_t windowless = call("SetTimer", {0, 0, 10, 0});
    advance(10ms);
    EXPECT_THAT(pump(), ElementsAre(1, windowless));
    // A hundred periods go by, and still each timer is reported once.
    advance(1s);
    EXPECT_THAT(pump(), ElementsAre(1, windowless));
    EXPECT_EQ(timers().size(), 3u) << "the other window's timer stays";
}

TEST_F(WindowTimers, ADialogsTimersFireInItsLoopOnly) {
    const uint32_t dlg = open({button(1, "OK", 0, 0, 0)});
    call("SetTimer", {dlg, 4, 20, 0});
    // With a procedure of its own, this timer calls kTimerProc; timer 4 above goes to the dialog
    // procedure as WM_TIMER.
    call("SetTimer", {dlg, 5, 20, kTimerProc});
    advance(20ms);
    EXPECT_THAT(pump(), ElementsAre()) << "get_message leaves them alone";
    deliver_dialog_timers(c, dlg);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0], to_dialog(dlg, 0x113, 4, 0));
    EXPECT_EQ(calls()[1].procedure, kTimerProc);
    EXPECT_EQ(calls()[1].window, dlg);
    EXPECT_EQ(calls()[1].wparam, 5u);
    // The clock hasn't moved since the last delivery, so both timers still have 20 ms to go.
    deliver_dialog_timers(c, dlg);
    EXPECT_EQ(calls().size(), 2u) << "not due again yet";

    // An ended dialog's procedure gets no more timers; timer procedures do.
    dialog(dlg).ended = true;
    advance(20ms);
    deliver_dialog_timers(c, dlg);
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[2].procedure, kTimerProc);
}

TEST_F(WindowTimers, AProcedureThatKillsOrResetsTimersIsHeardWithinThePass) {
    const uint32_t dlg = open({button(1, "OK", 0, 0, 0)});
    call("SetTimer", {dlg, 1, 20, 0});
    call("SetTimer", {dlg, 2, 20, 0});
    call("SetTimer", {dlg, 3, 20, 0});
    hook() = [dlg](GuestContext& c, const ProcedureCall& p) -> uint32_t {
        if (p.wparam == 1) {
            // Timer 2 was due in this same pass and must not fire once killed.
            call_in(c, "KillTimer", {dlg, 2});
            // Timer 3 was due too, but setting it again starts a new 500 ms wait.
            call_in(c, "SetTimer", {dlg, 3, 500, 0});
            // Twenty additions make the timer list grow while the pass is working through it. None
            // is due yet, as the clock stands still.
            for (int k = 0; k < 20; ++k) call_in(c, "SetTimer", {dlg, 100 + static_cast<uint32_t>(k), 10, 0});
        }
        return 0;
    };
    advance(20ms);
    deliver_dialog_timers(c, dlg);
    EXPECT_THAT(calls(), ElementsAre(to_dialog(dlg, 0x113, 1, 0)));
}

}  // namespace

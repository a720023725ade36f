// Fatal errors and process exit: the throwing mode tests rely on, the report
// without a crash reporter, and what process_exit does before the process ends.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/death_regex.h"
#include "support/test_system.h"
#include "sys/fatal.h"
#include "sys/process.h"
#include "sys/thread.h"

namespace {

TEST(FatalErrors, ThrowWhileAskedToOnThisThreadOnly) {
    FatalErrorsThrow outer;
    const int line = __LINE__ + 2;
    try {
        fatal_error("first");
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "first");
        EXPECT_EQ(e.where.line(), uint32_t(line));
        EXPECT_NE(std::string(e.where.file_name()).find("fatal_test.cpp"), std::string::npos);
        EXPECT_EQ(describe_location(e.where).rfind("at ", 0), 0u);
    }
    {
        FatalErrorsThrow inner;
    }
    // Still throwing after the inner scope ended.
    EXPECT_THROW(fatal_error("second"), FatalError);
}

TEST(FatalErrorsDeathTest, WithoutAReporterPrintWhereAndTheMessageAndExit1) {
    EXPECT_EXIT(fatal_error("no reporter yet"), testing::ExitedWithCode(1),
                "^at .*fatal_test.cpp:" RE_DIGITS ":" RE_DIGITS "\nno reporter yet\n$");
}

TEST(FatalErrorsDeathTest, TheMainThreadExitsWith101AndOtherThreads1) {
    EXPECT_EXIT(
        {
            mark_main_thread();
            fatal_error("on the main thread");
        },
        testing::ExitedWithCode(101), "on the main thread");
    EXPECT_EXIT(
        {
            mark_main_thread();
            std::thread([] { fatal_error("on another thread"); }).join();
        },
        testing::ExitedWithCode(1), "on another thread");
}

// The game runs on a thread of run_thread_and_wait: whatever escapes it (a
// failed allocation, say) is reported like a fatal error on that thread,
// instead of ending the process by abort with no report.
TEST(FatalErrorsDeathTest, WhatEscapesAThreadIsReportedAndExits1) {
    struct Case {
        void (*body)(void*);
        const char* report;
    } cases[] = {
        {[](void*) { throw std::runtime_error("the disc went away"); }, "\nunexpected failure: the disc went away\n$"},
        {[](void*) { throw 7; }, "\nunexpected failure of an unknown kind\n$"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                mark_main_thread();
                run_thread_and_wait(1 << 20, c.body, nullptr);
            },
            testing::ExitedWithCode(1), c.report);
}

void announce_stop() { std::fputs("stop function ran\n", stderr); }

TEST(ProcessExitDeathTest, FlushesOutputAndRunsStopFunctionsOnce) {
    // In the test's own folder, by a name the death test's child (on Windows
    // another process, with an id of its own) names the same.
    const std::filesystem::path out = std::filesystem::absolute("process_exit_output.txt");
    std::filesystem::remove(out);
    EXPECT_EXIT(
        {
            std::freopen(out.string().c_str(), "w", stdout);
            std::fputs("buffered, no line end", stdout);
            at_process_exit(announce_stop);
            at_process_exit(announce_stop);  // registered once
            process_exit(7);
        },
        testing::ExitedWithCode(7), "^stop function ran\n$");
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    EXPECT_EQ(text.str(), "buffered, no line end");
    std::filesystem::remove(out);
}

// A thread that prints without end, as the game's may while the process
// ends, and a stop function that waits until it has printed on.
std::atomic<int> chatter_lines{0};
[[noreturn]] void chatter() {
    for (;;) {
        std::fputs("chatter\n", stdout);
        chatter_lines.fetch_add(1);
    }
}
void wait_for_chatter() {
    const int seen = chatter_lines.load();
    while (chatter_lines.load() < seen + 3) std::this_thread::yield();
}

// The line process_exit is given comes after what the stop functions let
// other threads print, and nothing follows it.
TEST(ProcessExitDeathTest, TheLastLineIsTheLast) {
    const std::filesystem::path out = std::filesystem::absolute("process_exit_last_line.txt");
    std::filesystem::remove(out);
    EXPECT_EXIT(
        {
            std::freopen(out.string().c_str(), "w", stdout);
            prepare_standard_streams();
            at_process_exit(wait_for_chatter);
            std::thread(chatter).detach();
            while (chatter_lines.load() == 0) std::this_thread::yield();
            process_exit(7, "the last line\n");
        },
        testing::ExitedWithCode(7), "");
    std::stringstream read;
    read << std::ifstream(out).rdbuf();
    const std::string text = read.str();
    EXPECT_TRUE(text.ends_with("chatter\nthe last line\n")) << text.substr(text.size() < 200 ? 0 : text.size() - 200);
    EXPECT_EQ(text.find("the last line"), text.size() - 14);
    std::filesystem::remove(out);
}

void failing_hook(const std::string& message, const SourceLocation&) {
    std::fputs(("reporting: " + message + "\n").c_str(), stderr);
    fatal_error("the report itself failed");
}

void failing_stop() { fatal_error("a stop function failed"); }

// A fatal error raised while the same thread reports one, or while it runs
// the stop functions, ends the process instead of waiting forever.
TEST(FatalErrorsDeathTest, AFatalErrorInsideTheReportStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            set_fatal_hook(failing_hook);
            fatal_error("first");
        },
        testing::ExitedWithCode(1),
        testing::AllOf(testing::HasSubstr("reporting: first\n"), testing::HasSubstr("the report itself failed")));
    EXPECT_EXIT(
        {
            at_process_exit(failing_stop);
            fatal_error("first");
        },
        testing::ExitedWithCode(1),
        testing::AllOf(testing::HasSubstr("first\n"), testing::HasSubstr("a stop function failed")));
}

}  // namespace

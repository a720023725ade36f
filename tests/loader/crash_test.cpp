// The crash reporter: the report's text, recomp-crash.log in the current
// folder, and the exit codes of a fatal error on the main thread and on any
// other thread.  Each stop runs in a child process.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "loader/crash.h"
#include "support/death_regex.h"
#include "support/fifo.h"
#include "support/test_system.h"
#include "sys/fatal.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder for one test's child to run in.
class CrashReporterDeathTest : public ::testing::Test {
protected:
    CrashReporterDeathTest() {
        folder_ = fs::temp_directory_path() /
                  fmt::format("crash-{}-{}", test_system::test_process_id(), testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~CrashReporterDeathTest() override { fs::remove_all(folder_); }
    fs::path log() const { return folder_ / "recomp-crash.log"; }

    fs::path folder_;
};

// The report as the reporter writes it, with the line that names where.
constexpr const char* REPORT = "^Skyrend stopped with an error:\n\nat .*crash_test.cpp:" RE_DIGITS ":" RE_DIGITS "\n";

// A message naming a folder whose name isn't UTF-8 gives its bytes as \xNN;
// UTF-8 text stays as it is.
TEST(CrashReport, TextNamesTheTitleWhereAndTheMessage) {
    const SourceLocation here = SourceLocation::current();
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"the game's heap is full", "the game's heap is full"},
        {"can't read /games/Spiele \xC3\x84/SK.EXE", "can't read /games/Spiele \xC3\x84/SK.EXE"},
        {"can't read /games/Sp\xE9le/SK.EXE", "can't read /games/Sp\\xE9le/SK.EXE"},
        {"cut short \xC3", "cut short \\xC3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crash_report_text("Skyrend", c.message, here),
                  fmt::format("Skyrend stopped with an error:\n\nat {}:{}:{}\n{}", here.file_name(), here.line(),
                              here.column(), c.shown));
}

TEST_F(CrashReporterDeathTest, AFatalErrorOnTheGameThreadWritesTheLogAndExits1) {
    std::ofstream(log()) << std::string(4096, '#');  // an older, longer report is replaced
    EXPECT_EXIT(
        {
            fs::current_path(folder_);
            install_crash_reporter("Skyrend");
            mark_main_thread();
            std::thread([] { fatal_error("attempt to divide by zero"); }).join();
        },
        testing::ExitedWithCode(1), std::string(REPORT) + "attempt to divide by zero\n$");
    const std::string text = read_file(log());
    EXPECT_NE(text.find("Skyrend stopped with an error:\n\nat "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nattempt to divide by zero")) << text;
    EXPECT_EQ(text.find('#'), std::string::npos);
}

TEST_F(CrashReporterDeathTest, OnTheMainThreadTheExitCodeIs101) {
    EXPECT_EXIT(
        {
            fs::current_path(folder_);
            install_crash_reporter("Skyrend");
            mark_main_thread();
            fatal_error("couldn't start the game's thread");
        },
        testing::ExitedWithCode(101), std::string(REPORT) + "couldn't start the game's thread\n$");
    EXPECT_TRUE(read_file(log()).ends_with("\ncouldn't start the game's thread"));
}

void raise_out_of_memory() { throw std::runtime_error("out of memory"); }
// Nothing catches it here (the death test would otherwise catch what escapes).
void uncaught() noexcept { raise_out_of_memory(); }

// What nothing catches is a stop like any other: reported, logged, and the
// thread's exit code.
TEST_F(CrashReporterDeathTest, AnUncaughtExceptionIsReportedOnItsThread) {
    EXPECT_EXIT(
        {
            fs::current_path(folder_);
            install_crash_reporter("Skyrend");
            mark_main_thread();
            uncaught();
        },
        testing::ExitedWithCode(101), "^Skyrend stopped with an error:\n\nat .*\nunexpected failure: out of memory\n$");
    EXPECT_TRUE(read_file(log()).ends_with("\nunexpected failure: out of memory"));
    EXPECT_EXIT(
        {
            fs::current_path(folder_);
            install_crash_reporter("Skyrend");
            mark_main_thread();
            std::thread([] { throw 7; }).join();
        },
        testing::ExitedWithCode(1), "\nunexpected failure of an unknown kind\n$");
}

// Reports a fatal error, and ends the process abruptly should the report
// wait for more than 20 seconds.
[[noreturn]] void report_in(const fs::path& folder) {
    test_system::end_after(20);
    fs::current_path(folder);
    install_crash_reporter("Skyrend");
    fatal_error("no recompiled code at 0x0000a000: discovery missed it");
}

TEST_F(CrashReporterDeathTest, ALogThatCantBeWrittenStillGivesTheReport) {
    // A folder where the file would go.
    fs::create_directory(log());
    EXPECT_EXIT(report_in(folder_), testing::ExitedWithCode(1),
                std::string(REPORT) + "no recompiled code at 0x0000a000: discovery missed it\n$");
    EXPECT_TRUE(fs::is_directory(log()));
}

TEST_F(CrashReporterDeathTest, AFifoWhereTheLogGoesIsPassedOverAndNotWaitedOn) {
    // A FIFO nobody reads (Linux's; Windows has none in a folder).
    make_fifo(log());
    EXPECT_EXIT(report_in(folder_), testing::ExitedWithCode(1),
                std::string(REPORT) + "no recompiled code at 0x0000a000: discovery missed it\n$");
    EXPECT_TRUE(fs::is_fifo(log()));
}

}  // namespace

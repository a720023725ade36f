// The guest's memory in a whole run: a program that touches a thousand
// scattered 64 KiB blocks and the last byte below 4 GiB runs to its end, and
// exactly the blocks it touched became committed (resident, on Linux); a
// fault of the runtime's own code outside the guest's memory reaches the
// crash report with the system's description of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;

// On Linux a touch makes a whole huge page resident where the system gives
// every mapping huge pages: then blocks around a touched one count too.
bool huge_pages_always() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text(std::istreambuf_iterator<char>(in), {});
    return text.find("[always]") != std::string::npos;
}

ProgramRun run_memory_test(const TempFolder& work, std::map<std::string, std::string> environment) {
    const fs::path game = work.folder("game");
    fs::copy_file(MEMORY_TEST_PROGRAM, game / "MEMTEST.EXE");
    environment["RECOMP_HEADLESS"] = "1";
    environment["SDL_AUDIODRIVER"] = "dummy";
    return run_program(MEMORY_TEST_RUN, {game.string()}, environment, work.path());
}

TEST(GuestMemoryRun, ScatteredTouchesCommitTheirBlocksAndNothingElse) {
    TempFolder work;
    const ProgramRun run = run_memory_test(work, {});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("the game exited with code 0\n"), std::string::npos) << run.out;
    // Wine lets a view of a reserved section be read and written without a
    // commit: no first touch commits anything there.
    if (test_system::under_wine()) GTEST_SKIP() << "Wine shows no first touch of the guest's memory";
    EXPECT_NE(run.out.find("touched 1001 blocks: 1001 of them committed, "), std::string::npos) << run.out;
    if (!huge_pages_always()) {
        EXPECT_NE(run.out.find("touched 1001 blocks: 1001 of them committed, 0 other blocks committed\n"),
                  std::string::npos)
            << run.out;
    }
}

TEST(GuestMemoryRun, AHostFaultOutsideTheGuestsMemoryReachesTheCrashReport) {
    TempFolder work;
    const ProgramRun run = run_memory_test(work, {{"RECOMP_TEST_HOST_FAULT", "1"}});
    // A fatal error on the game thread.
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("touched 1001 blocks"), std::string::npos) << run.out;
    const std::string log = read_file(work / "recomp-crash.log");
    EXPECT_TRUE(log.starts_with("Memory test stopped with an error:\n\nat ")) << log;
    EXPECT_NE(log.find("\nthe runtime crashed: "), std::string::npos) << log;
    EXPECT_NE(log.find("address 0x10"), std::string::npos) << log;
    EXPECT_NE(run.err.find(log), std::string::npos) << "the report goes to standard error too:\n" << run.err;
}

}  // namespace

// The game thread's stack running out, on the real road: a translated guest
// recursion, each guest call a host call, goes deeper than the 512 MiB stack
// holds.  That is a fatal error of the game thread like every other, named as
// what it is, in the crash report and on standard error, with exit code 1.
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

TEST(GuestStack, ARecursionDeeperThanTheGameStackIsReportedAsItsOverflow) {
    TempFolder work;
    const ProgramRun run = run_program(DEEP_RECURSION, {}, {{"RECOMP_HEADLESS", "1"}}, work.path());
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("recursing\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("came back"), std::string::npos) << run.out;
    const std::string log = read_file(work / "recomp-crash.log");
    EXPECT_TRUE(log.starts_with("Deep recursion stopped with an error:\n\nat ")) << log;
    EXPECT_NE(log.find("\nthe game's stack ran out (512 MiB): its calls nested too deeply, by the instruction at 0x"),
              std::string::npos)
        << log;
    EXPECT_NE(run.err.find(log), std::string::npos) << "the report goes to standard error too:\n" << run.err;
}

}  // namespace

// A test program ends with its tests' result once they have run, even when
// a thread would keep exit() from ever returning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

TEST(TestMain, AProgramWhoseTestsHaveRunEndsWithTheirResult) {
    const struct Case {
        const char* test;
        int exit_code;
        const char* summary;
    } cases[] = {{"Passes", 0, "[  PASSED  ] 1 test."}, {"Fails", 1, "[  FAILED  ] 1 test, listed below:"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.test);
        TempFolder folder;
        const ProgramRun r = run_program(TEST_MAIN_CHILD, {std::string("--gtest_filter=ExitWaitsForAThread.") + k.test},
                                         {}, folder.path());
        EXPECT_EQ(r.exit_code, k.exit_code) << r.out << r.err;
        EXPECT_THAT(r.out, testing::HasSubstr(k.summary));
    }
}

}  // namespace

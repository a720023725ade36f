// Message boxes on a real X server: an unattended run (headless, or a script
// driving it) gets the text on standard error and never a box that would
// wait for a click.  A box that did appear would block; the alarm ends the
// child then and the test fails.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/video/message_box.h"
#include "support/test_system.h"

namespace {

void show_unattended(const char* variable, const char* value) {
    test_system::unset_env("RECOMP_HEADLESS");
    test_system::unset_env("RECOMP_SCRIPT");
    test_system::set_env(variable, value);
    test_system::end_after(5);
    show_message_box("Skyrend", "The game files are missing.");
    std::exit(0);
}

TEST(MessageBox, AnUnattendedRunOnlyPrintsTheText) {
    EXPECT_EXIT(show_unattended("RECOMP_HEADLESS", ""), testing::ExitedWithCode(0),
                "^The game files are missing.\n$");
    EXPECT_EXIT(show_unattended("RECOMP_SCRIPT", "  shot:start quit "), testing::ExitedWithCode(0),
                "^The game files are missing.\n$");
}

}  // namespace

// Starting from a disc image of the fixture programs, end to end: the image
// is unpacked beside the program (APPIMAGE names where that is), INIT.CFG
// is set up there, and the game runs from the unpacked folder.  (Two starts
// at once, a start that ends half-way, and what a later start makes of it:
// disc_start_linux_test.cpp.)
#include "disc_start_fixture.h"

namespace {

using namespace disc_start;
using ::testing::HasSubstr;
using DiscStart = DiscStartFixture;

TEST_F(DiscStart, AnImageIsUnpackedSetUpAndRunFrom) {
    ProgramRun r = start();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("unpacking " + cue.string() + " into " + game.string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("CD music chosen in " + (game / "CD" / "INIT.CFG").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("the controller is the joystick in " + (game / "CD" / "INIT.CFG").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("2 modules loaded"));
    expect_complete("after the start");
}

}  // namespace

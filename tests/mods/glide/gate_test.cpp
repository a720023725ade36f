// The Glide call gate: the search for the slot table and the game's table of
// names, the handlers it runs, and its stops.
#include <gtest/gtest.h>

#include <filesystem>

#include "glide_program.h"
#include "host/mod/host.h"
#include "sys/fatal.h"
#include "sys/guest_memory.h"

namespace {

class GlideGate : public ::testing::Test {
protected:
    GlideGate() {
        c.mem = clear_guest_memory();
        c.host.reset(new Host(std::filesystem::temp_directory_path()));
    }
    // The stop message of a call that must stop.
    std::string stop_of(GlideProgram& program, uint32_t slot) {
        FatalErrorsThrow throw_here;
        try {
            program.call(slot, {});
        } catch (const FatalError& e) {
            return e.what();
        }
        return "(no stop)";
    }
    GuestContext c;
};

// Each test lays its program out in its own 16 MiB window: the gates' tables
// are found once per gate and kept for the process.
TEST_F(GlideGate, AFirstCallFromTheTenthSlotFindsTheStartOfTheRun) {
    GlideProgram program(c, 0x0A000000, glide_table_names());
    // Slot 9 is 45 bytes past the first: "_GRBUFFERSWAP@4".
    EXPECT_EQ(program.slot_index(9), program.slot_index(0) + 45);
    EXPECT_EQ(program.call(program.slot_index(9), {0}), 0u);
    EXPECT_EQ(program.removed(), 1u);
    EXPECT_EQ(program.call("_GRSSTSCREENWIDTH@0"), 640u);
    EXPECT_EQ(program.removed(), 0u);
    const uint32_t boards = 0x00300000;
    EXPECT_EQ(program.call("_GRSSTQUERYBOARDS@4", {boards}), 1u);
    EXPECT_EQ(load_u32(c, boards), 1u);
}

TEST_F(GlideGate, NamesOutsideTheFiftyAreAnsweredByTheStubs) {
    std::vector<std::string> names = glide_table_names();
    names.push_back("_GRSSTCONTROLMODE@4");
    names.push_back("_GRMYSTERY");
    GlideProgram program(c, 0x0B000000, names);
    c.eax = 5;
    EXPECT_EQ(program.call("_GRGLIDEINIT@0"), 0u);
    EXPECT_EQ(program.call("_GRSSTCONTROLMODE@4", {7}), 0u);
    EXPECT_EQ(program.removed(), 1u);
    EXPECT_EQ(stop_of(program, program.slot("_GRMYSTERY")), "the runtime doesn't have Glide's _GRMYSTERY yet");
}

TEST_F(GlideGate, WithoutTheFirstNameInTheWindowTheNamesArentFound) {
    std::vector<std::string> names = glide_table_names();
    names[0] = "_GRAADRAWLINE@9";
    GlideProgram program(c, 0x0C000000, names);
    EXPECT_EQ(stop_of(program, program.slot_index(3)), "Glide's names weren't found in the program");
}

TEST_F(GlideGate, WithoutAWordPointingAtTheFirstNameTheTableIsntFound) {
    GlideProgram program(c, 0x0D000000, glide_table_names());
    store_u32(c, program.table(), 0x0D7FFFF0);  // the first entry points elsewhere
    EXPECT_EQ(stop_of(program, program.slot_index(3)), "Glide's table of names wasn't found in the program");
}

TEST_F(GlideGate, AStrayWordHoldingTheFirstNamesAddressIsNotTakenForTheTable) {
    GlideProgram program(c, 0x0E000000, glide_table_names());
    // Below the table, a word that happens to hold the string's address,
    // followed by words that are not names.
    const uint32_t stray = 0x0E000100;
    store_u32(c, stray, load_u32(c, program.table()));
    store_u32(c, stray + 4, 0x0E000200);
    write_guest_str(c, 0x0E000200, "not a name");
    EXPECT_EQ(program.call("_GRSSTSCREENHEIGHT@0"), 480u);

    // With the real table gone, the stray word alone is no table.
    GlideProgram other(c, 0x0F000000, glide_table_names());
    store_u32(c, 0x0F000100, load_u32(c, other.table()));
    store_u32(c, other.table(), 0);
    EXPECT_EQ(stop_of(other, other.slot_index(4)), "Glide's table of names wasn't found in the program");
}

TEST_F(GlideGate, TheTableIsSearchedOncePerGate) {
    GlideProgram program(c, 0x10000000, glide_table_names());
    EXPECT_EQ(program.call("_GRSSTSCREENWIDTH@0"), 640u);
    // The name string the search found is gone, but the table is known now.
    store_u8(c, load_u32(c, program.table()), 0);
    EXPECT_EQ(program.call("_GRSSTSCREENHEIGHT@0"), 480u);
}

TEST_F(GlideGate, TheEditionsBufferSwapSetsTheGamesFrameVariable) {
    // The 1.1 edition's gate: its variable sits at a fixed address.
    std::vector<std::string> names = glide_table_names();
    names.push_back("_grBufferSwap@4");  // found by the handler lookup, but not the swap's spelling
    GlideProgram program(c, 0x02000000, names, SK_3DFX_1_1_GLIDE_GATE - 0x02000000);
    constexpr uint32_t kVariable = 0x21733BC;
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}};
    for (const auto& [before, after] : cases) {
        store_u32(c, kVariable, before);
        program.call("_GRBUFFERSWAP@4", {0});
        EXPECT_EQ(load_u32(c, kVariable), after) << before;
    }
    store_u32(c, kVariable, 0);
    program.call("_grBufferSwap@4", {0});
    EXPECT_EQ(load_u32(c, kVariable), 0u);

    // The first edition's variable is found through DS.
    GlideProgram first(c, 0x01000000, glide_table_names(), SK_3DFX_GLIDE_GATE - 0x01000000);
    c.segment_base[SEG_DS] = 0x100;
    store_u32(c, 0x117349C + 0x100, 0);
    store_u32(c, 0x117349C, 0);
    first.call("_GRBUFFERSWAP@4", {0});
    EXPECT_EQ(load_u32(c, 0x117349C + 0x100), 1u);
    EXPECT_EQ(load_u32(c, 0x117349C), 0u);
    c.segment_base[SEG_DS] = 0;
}

TEST_F(GlideGate, WithTracingEachCallPrintsItsNameAndArguments) {
    GlideProgram program(c, 0x11000000, glide_table_names());
    c.trace_services = true;
    ::testing::internal::CaptureStdout();
    program.call("_GRBUFFERSWAP@4", {1, 0xAB, 0xCD});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "glide _GRBUFFERSWAP@4 1 ab cd 0 0 0\n");
}

}  // namespace

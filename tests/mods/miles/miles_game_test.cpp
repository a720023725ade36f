// A translated game of ours plays a sound through its own Miles addresses,
// where the routine map holds the replacements, and the mix is heard at the
// wave's frequency.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "host/audio/sound_fixture.h"
#include "miles/miles.h"
#include "pe/image.h"
#include "program_miles_game.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;

std::string printed;

void test_write(GuestContext& c) {
    const uint32_t text = stack_arg(c, 1), length = stack_arg(c, 2);
    printed.append(reinterpret_cast<const char*>(c.mem + text), clamp_guest_range(text, length));
    hle_return(c, 0);
}

// The game names its Miles origin; the replacements' rows go in after the
// module's own, as an edition's table would have them, and take their place.
void test_miles_origin(GuestContext& c) {
    for (const RoutineEntry& row : miles_rows(stack_arg(c, 1))) c.routines.insert(row.address, row.routine);
    hle_return(c, 0);
}

using MilesGame = SoundTest;

TEST_F(MilesGame, PlaysThroughTheReplacements) {
    std::ifstream in(MILES_GAME_LE, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<LoadedImage> image = load_image(bytes);
    ASSERT_TRUE(image);
    ASSERT_TRUE(rebase_image(*image, 0x1000000));
    std::memcpy(c.mem + image->base, image->image.data(), image->image.size());
    const RoutineTable& table = program_miles_game::routine_table;
    c.routines.reserve(table.count + MILES_REPLACEMENTS.size());
    c.routines.add(table);
    c.imports.push_back({"test!write", test_write});
    c.imports.push_back({"test!miles_origin", test_miles_origin});
    if (image->initial_esp) c.esp = image->initial_esp;
    miles_reset_state();
    printed.clear();

    guest_push(c, 0);
    dispatch_guest_call(c, image->entry);
    EXPECT_EQ(c.next_eip, 0u);
    EXPECT_EQ(printed, "driver 4\n");

    fs::path folder = fs::temp_directory_path() / ("recomp-miles-game-" + std::to_string(test_system::process_id()));
    fs::create_directories(folder);
    start_recording(audio(), folder / "game.wav", 0.5);
    for (int ms = 1; ms <= 500; ++ms) mix_at(ms);
    std::string stat = command_output("sox '" + (folder / "game.wav").string() + "' -n stat 2>&1");
    fs::remove_all(folder);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(stat, m, std::regex("Rough\\s+frequency:\\s+(\\d+)"))) << stat;
    EXPECT_NEAR(std::stoi(m[1]), 441, 5) << stat;
    ASSERT_TRUE(std::regex_search(stat, m, std::regex("Maximum amplitude:\\s+([0-9.]+)"))) << stat;
    EXPECT_NEAR(std::stod(m[1]), 0.5, 0.01) << stat;
}

}  // namespace

// Starting from a disc image of the fixture programs (DISC.CUE and
// DISC.BIN, a data track of the fixtures and an audio track): the start's
// runs and what a complete unpacked folder holds.
#pragma once

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/disc_images.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace disc_start {

namespace fs = std::filesystem;

inline constexpr std::string_view kInitCfg = "VIDEO=VGA\r\nmusic=midi\r\nJOYSTICKTYP=2BUTTON\r\n";
inline constexpr uint64_t kAudioSectors = 150;

// The names of the entries of a folder.
inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DiscStartFixture : public ::testing::Test {
protected:
    DiscStartFixture() {
        TempFolder::write_to(source / "START.EXE", read_file(FIXTURE_START_EXE));
        TempFolder::write_to(source / "MSVCRT.DLL", read_file(FIXTURE_MSVCRT_DLL));
        TempFolder::write_to(source / "CD" / "PROGRAM.LE", read_file(FIXTURE_PROGRAM_LE));
        TempFolder::write_to(source / "CD" / "INIT.CFG", kInitCfg);
        folder.folder("app");
        folder.folder("run");
        make_image();
    }

    // The files of `source` as a raw data track and an audio track, as
    // DISC.BIN with DISC.CUE.
    void make_image() {
        EXPECT_TRUE(disc_images::make_iso(source, folder / "data.iso"));
        std::vector<uint8_t> bin = disc_images::wrap_sectors(disc_images::read_bytes(folder / "data.iso"), 2352, 16);
        const uint64_t data_sectors = bin.size() / 2352;
        bin.resize(bin.size() + kAudioSectors * 2352, 0);
        disc_images::write_bytes(folder / "DISC.BIN", bin);
        const std::string msf = fmt::format("{:02}:{:02}:{:02}", data_sectors / 4500, data_sectors / 75 % 60,
                                            data_sectors % 75);
        TempFolder::write_to(cue, "FILE \"DISC.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                                  "  TRACK 02 AUDIO\r\n    INDEX 01 " + msf + "\r\n");
    }

    ProgramRun start(std::vector<std::string> prefix = {}, std::string run = "run") {
        std::vector<std::string> arguments = prefix;
        for (const std::string& a : {std::string(GAME_START_PROGRAM), cue.string(), std::string("quit")})
            arguments.push_back(a);
        const std::string program = arguments.front();
        arguments.erase(arguments.begin());
        return run_program(program, arguments, environment(), folder.folder(run));
    }

    std::map<std::string, std::string> environment() const {
        return {{"RECOMP_HEADLESS", "1"}, {"APPIMAGE", (folder / "app" / "teststart").string()}};
    }

    // The unpacked folder is complete and set up, and nothing of an earlier
    // start is left: no work folder, no temporary of a rewrite.
    void expect_complete(const std::string& when) {
        EXPECT_EQ(read_file(game / "START.EXE"), read_file(FIXTURE_START_EXE)) << when;
        const std::string init = read_file(game / "CD" / "INIT.CFG");
        EXPECT_EQ(init, "VIDEO=VGA\r\nMUSIC=CD_AUDIO\r\nJOYSTICKTYP=4BUTTON\r\n") << when;
        EXPECT_EQ(names_in(game / "CD"), (std::vector<std::string>{"INIT.CFG", "PROGRAM.LE"})) << when;
        EXPECT_EQ(names_in(game), (std::vector<std::string>{"CD", "MSVCRT.DLL", "SAVEGAME", "START.EXE", "disc.cue"}))
            << when;
        EXPECT_FALSE(fs::exists(unpacking)) << when;
    }

    TempFolder folder;
    fs::path source = folder / "source", cue = folder / "DISC.CUE";
    fs::path game = folder / "app" / "game", unpacking = folder / "app" / "game.unpacking";
};

}  // namespace disc_start

// The DOS test program killed (as the system kills) while its script saves pictures and
// recordings over the files of an earlier run: whenever the kill comes, each
// file is the earlier one whole or a new one whole, and the temporaries that
// killed runs leave are removed by the next run that saves that file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/script/png.h"
#include "host/script/png_oracle.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_system.h"
#include "sys/host_file.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;

// When each run is killed: that long after the file first changes (at once,
// while the program is in the middle of what it does next, or a while
// later), or, for none, the moment a new temporary appears beside the file,
// in the middle of a rewrite.
const std::optional<microseconds> KILL_MOMENTS[] = {
    microseconds(0),   microseconds(0),    microseconds(0),     microseconds(30),    microseconds(150),
    microseconds(500), microseconds(2000), microseconds(7000),  microseconds(20000), microseconds(60000),
    std::nullopt,      std::nullopt};

// What tells one state of a file from another: a rewrite in place changes
// the size and time, one renamed over it the inode.
// What tells one state of the file from another (which file, its size and
// time), or none while there is no file.
std::optional<FileIdentity> state_of(const fs::path& p) { return regular_file_identity(p); }

class KilledRuns : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = work_.folder("game");
        out_ = work_.folder("out");
        fs::copy_file(DOS_TEST_PROGRAM, game_ / "DOSTEST.EXE");
        work_.write("game/Data/Level1.Dat", "level one\r\n");
        work_.write("game/Data/level2.dat", "level two\n");
    }

    std::map<std::string, std::string> environment(const std::string& script) const {
        return {{"RECOMP_HEADLESS", "1"}, {"RECOMP_OUT", out_.string()}, {"RECOMP_SCRIPT", script}};
    }

    // Runs the script over `file` holding `old` once per kill moment; `check`
    // judges the file after each kill.  Gives how many kills left the new
    // file; `temporaries` counts the names the kills left beside it.  A kill
    // aimed at a new temporary may land only after the rewrite has renamed
    // it (the test's thread was away); that run says nothing about a kill
    // in the middle of a rewrite, and is tried again, up to five times.
    template <class Check>
    int kill_while_saving(const std::string& script, const fs::path& file, const std::string& old, Check check) {
        int new_files = 0;
        for (std::optional<microseconds> moment : KILL_MOMENTS) {
            for (int attempt = 0;; ++attempt) {
                const std::size_t left = kill_once(script, file, old, moment, check, new_files);
                temporaries += left;
                if (moment || left > 0 || attempt == 4) break;
            }
        }
        return new_files;
    }

    // One run killed at `moment`; gives how many new names it left beside the file.
    template <class Check>
    std::size_t kill_once(const std::string& script, const fs::path& file, const std::string& old,
                          std::optional<microseconds> moment, Check check, int& new_files) {
        TempFolder::write_to(file, old);
        const std::optional<FileIdentity> before = state_of(file);
        const std::set<std::string> others = others_in_out(file);
        auto waiting = [&] {
            if (moment) return state_of(file) == before;
            for (const std::string& name : others_in_out(file))
                if (!others.contains(name)) return false;
            return true;
        };
        const test_system::Child child =
            start_program(DOS_TEST_RUNNER, {game_.string()}, environment(script), work_.path());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool came = false;
        while (!came && std::chrono::steady_clock::now() < until) came = !waiting();
        if (moment && moment->count() > 0) std::this_thread::sleep_for(*moment);
        test_system::kill_program(child);
        const int status = test_system::wait_for(child);
        EXPECT_TRUE(test_system::ended_abruptly(status)) << "the run ended before the kill, status " << status;
        EXPECT_TRUE(came) << "what the kill waits for didn't come in 30 seconds";
        std::size_t left = 0;
        for (const std::string& name : others_in_out(file)) left += !others.contains(name);
        SCOPED_TRACE(testing::Message() << "killed " << (moment ? std::to_string(moment->count()) : "no")
                                        << " us after the file changed");
        const std::string now = read_file(file);
        if (now != old) {
            ++new_files;
            check(now);
        }
        return left;
    }

    // A run that saves the file once more and ends: nothing but the file is
    // left beside it.
    void save_again(const std::string& script, const fs::path& file) {
        EXPECT_GT(temporaries, 0u) << "no kill left a temporary";
        std::string left = "the killed runs left:";
        for (const std::string& name : others_in_out(file)) left += " " + name;
        const ProgramRun run = run_program(DOS_TEST_RUNNER, {game_.string()}, environment(script), work_.path());
        EXPECT_EQ(run.exit_code, 42) << run.out << run.err;
        EXPECT_EQ(others_in_out(file), std::set<std::string>()) << left;
    }

    // The names in the output folder beside the file itself.
    std::set<std::string> others_in_out(const fs::path& file) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(out_))
            if (entry.path() != file) names.insert(entry.path().filename().string());
        return names;
    }

    TempFolder work_;
    fs::path game_, out_;
    std::size_t temporaries = 0;
};

std::string old_picture() {
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    std::optional<std::vector<uint8_t>> png = encode_png(2, 2, rgb);
    return std::string(png->begin(), png->end());
}

uint32_t u32_at(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t u16_at(const std::string& b, std::size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// A WAV file of one stereo frame.
std::string old_recording() {
    std::string b = "RIFF";
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    u32(40);
    b += "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(44100), u32(176400), u16(4), u16(16);
    b += "data";
    u32(4), u16(1234), u16(uint16_t(-1234));
    return b;
}

TEST_F(KilledRuns, APictureIsTheOldOneOrTheNewOneWhole) {
    const fs::path file = out_ / "s.png";
    std::string script = "wait:1";
    for (int i = 0; i < 400; ++i) script += " shot:s";
    const int new_files = kill_while_saving(script, file, old_picture(), [&](const std::string&) {
        const Decoded png = read_with_libpng(file.string());
        EXPECT_EQ(png.width, 640u);
        EXPECT_EQ(png.height, 480u);
    });
    EXPECT_GT(new_files, 0) << "no kill came after a picture was saved";
    save_again("wait:1 shot:s poke:7000,1", file);
    EXPECT_EQ(read_with_libpng(file.string()).width, 640u);
}

TEST_F(KilledRuns, ARecordingIsTheOldOneOrTheNewOneWhole) {
    const fs::path file = out_ / "r.wav";
    constexpr uint32_t kFrames = 66150;  // 1.5 seconds
    std::string script;
    for (int i = 0; i < 20; ++i) script += " record:r,1.5 wait:1.6";
    const int new_files = kill_while_saving(script, file, old_recording(), [&](const std::string& wav) {
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32_at(wav, 16), 16u);
        EXPECT_EQ(u16_at(wav, 20), 1u);
        EXPECT_EQ(u16_at(wav, 22), 2u);
        EXPECT_EQ(u32_at(wav, 24), 44100u);
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(u32_at(wav, 40), kFrames * 4);
        EXPECT_EQ(wav.size(), 44 + kFrames * 4);
    });
    EXPECT_GT(new_files, 0) << "no kill came after a recording was saved";
    save_again("record:r,0.1 wait:0.5 poke:7000,1", file);
    EXPECT_EQ(read_file(file).size(), 44u + 4410 * 4);
}

}  // namespace

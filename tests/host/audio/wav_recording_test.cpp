// Recordings of the mix, read back by Python's wave module, and the
// script's "record" and "audio" steps.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "host/audio/sound_fixture.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t SAMPLE = 0x20000110;
constexpr uint32_t DATA = 0x00400000;

// "channels width rate frames" and then the first `values` samples, as an
// independent reader sees the file.
std::string read_wav(const fs::path& path, int values) {
    return command_output("python3 -c \"import wave, struct, sys\n"
               "w = wave.open(sys.argv[1])\n"
               "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
               "n = min(w.getnframes(), " + std::to_string(values) + ")\n"
               "print(*struct.unpack('<%dh' % (2 * n), w.readframes(n)))\" '" + path.string() + "'");
}

class Recording : public SoundTest {
protected:
    Recording() : folder(fs::temp_directory_path() / ("recomp-wav-" + std::to_string(test_system::process_id()))) {
        fs::create_directories(folder);
    }
    ~Recording() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(Recording, HeadlessRecordingOfAChannel) {
    // A real headless run: the device is attempted and refused.
    audio().device_tried = false;
    audio().put_stream_data = nullptr;
    audio().stream = nullptr;
    put_bytes(DATA, {192, 64});  // 0.5, -0.5
    sample_setup(c, SAMPLE, DATA, 2, 1, 8, 44100);
    sample_play(c, SAMPLE, 0);
    start_recording(audio(), folder / "tone.wav", 1.0);
    for (int ms = 1; ms <= 1000; ++ms) mix_at(ms);
    EXPECT_EQ(audio().stream, nullptr);
    EXPECT_FALSE(audio().recording);
    EXPECT_EQ(read_wav(folder / "tone.wav", 3), "2 2 44100 44100\n16383 16383 -16383 -16383 16383 16383\n");
}

TEST_F(Recording, FullScaleIsSymmetricAndTruncated) {
    start_recording(audio(), folder / "scale.wav", 3 / 44100.0);
    const float block[] = {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, 0.25f, 0.25f};
    testing::internal::CaptureStdout();
    record_block(audio(), block, 8);  // one frame more than wanted
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "sound saved as " + (folder / "scale.wav").string() + "\n");
    EXPECT_EQ(read_wav(folder / "scale.wav", 3), "2 2 44100 3\n32767 -32767 16383 -16383 32767 -32767\n");
    EXPECT_EQ(fs::file_size(folder / "scale.wav"), 44u + 12u);
}

TEST_F(Recording, ExactLengthWhenTheLastBlockIsLonger) {
    start_recording(audio(), folder / "second.wav", 1.0);
    for (int i = 0; i < 5; ++i) mix_frames(10000);
    EXPECT_EQ(read_wav(folder / "second.wav", 0), "2 2 44100 44100\n\n");
    EXPECT_EQ(fs::file_size(folder / "second.wav"), 44u + 176400u);
}

TEST_F(Recording, ZeroSecondsWritesAnEmptyFile) {
    start_recording(audio(), folder / "empty.wav", 0);
    mix_frames(1);
    EXPECT_EQ(fs::file_size(folder / "empty.wav"), 44u);
    EXPECT_EQ(read_wav(folder / "empty.wav", 0), "2 2 44100 0\n\n");
}

TEST_F(Recording, LengthsFitTheHeader) {
    struct {
        double seconds;
        uint64_t frames;
    } cases[] = {
        {1.5, 66150},
        {-2, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e12, WAV_MAX_FRAMES},
        {std::numeric_limits<double>::infinity(), WAV_MAX_FRAMES},
    };
    for (const auto& l : cases) {
        start_recording(audio(), folder / "x.wav", l.seconds);
        EXPECT_EQ(audio().recording->frames_wanted, l.frames) << l.seconds;
    }
    EXPECT_LE(WAV_MAX_FRAMES * 4 + 36, 0xFFFFFFFFull);
}

TEST_F(Recording, NewRecordingReplacesTheOldOne) {
    start_recording(audio(), folder / "first.wav", 0.5);
    mix_frames(100);
    start_recording(audio(), folder / "second.wav", 0.001);
    mix_frames(100);
    EXPECT_FALSE(fs::exists(folder / "first.wav"));
    EXPECT_TRUE(fs::exists(folder / "second.wav"));
}

TEST_F(Recording, WriteErrorIsReported) {
    fs::path path = folder / "missing" / "x.wav";
    start_recording(audio(), path, 0);
    testing::internal::CaptureStdout();
    // The mixer ends the run when the block says the file wasn't written.
    const float block[2] = {};
    EXPECT_FALSE(record_block(audio(), block, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "sound not saved as " + path.string() + ": No such file or directory\n");
    EXPECT_FALSE(audio().recording);
    EXPECT_TRUE(record_block(audio(), block, 2)) << "no recording, nothing to fail";
}

TEST_F(Recording, RecordStepArguments) {
    struct {
        std::string arguments;
        std::string file;
        uint64_t frames;
    } cases[] = {
        {"intro,0.5", "intro.wav", 22050},
        {"intro", "intro.wav", 441000},
        {"intro,", "intro.wav", 441000},
        {"intro,loud", "intro.wav", 441000},
        {"intro,+0.25", "intro.wav", 11025},
        {"intro,2e-1", "intro.wav", 8820},
    };
    for (const auto& r : cases) {
        script_step_record(c, r.arguments, folder.string());
        ASSERT_TRUE(audio().recording) << r.arguments;
        EXPECT_EQ(audio().recording->path, folder / r.file) << r.arguments;
        EXPECT_EQ(audio().recording->frames_wanted, r.frames) << r.arguments;
    }
}

TEST_F(Recording, AudioStepPrintsAndResetsThePeaks) {
    audio().sound_peak = 0.5f;
    audio().music_peak = 0.12345f;
    testing::internal::CaptureStdout();
    script_step_audio(c);
    script_step_audio(c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "sound peak 0.500, music peak 0.123\nsound peak 0.000, music peak 0.000\n");
}

}  // namespace

#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "cd_fixture.h"
#include "host/audio/cd_audio.h"
#include "support/fifo.h"

namespace {

constexpr uint64_t kSectorFrames = 588;  // 2352 bytes of 16-bit stereo

void append_frame(std::string& bytes, int16_t left, int16_t right) {
    for (int16_t v : {left, right}) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>((v >> 8) & 0xFF);
    }
}

// One track of the test disc: its sectors, or a data track.
struct Track {
    bool audio = true;
    uint64_t sectors = 1;
    // The sample of frame i, left and right.
    std::function<std::pair<int16_t, int16_t>(uint64_t)> frame;
};

class CdAudioTest : public CdSoundTest {
protected:
    // A one-file image with the tracks and its cue sheet, found as the
    // game's cue.
    void use_disc(const std::vector<Track>& tracks) {
        std::string bin, cue = "FILE \"disc.bin\" BINARY\n";
        uint64_t sector = 0;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            cue += fmt::format("TRACK {:02} {}\nINDEX 01 {:02}:{:02}:{:02}\n", t + 1,
                               tracks[t].audio ? "AUDIO" : "MODE1/2352", sector / 4500, sector / 75 % 60, sector % 75);
            for (uint64_t i = 0; i < tracks[t].sectors * kSectorFrames; ++i) {
                auto [l, r] = tracks[t].audio ? tracks[t].frame(i) : std::pair<int16_t, int16_t>{0x1111, 0x1111};
                append_frame(bin, l, r);
            }
            sector += tracks[t].sectors;
        }
        use_image(bin, cue);
    }

    static Track constant(uint64_t sectors, int16_t left, int16_t right) {
        return Track{true, sectors, [=](uint64_t) { return std::pair<int16_t, int16_t>{left, right}; }};
    }

    float left(std::size_t frame) { return captured().at(2 * frame); }
    float right(std::size_t frame) { return captured().at(2 * frame + 1); }
};

bool is_completion(const QueuedMessage& m) {
    return m.message == MM_MCINOTIFY && m.wparam == MCI_NOTIFY_SUCCESSFUL && m.lparam == CD_DEVICE_ID;
}

TEST_F(CdAudioTest, VolumeGainAndPeak) {
    use_disc({constant(2, -32768, 16384)});
    audio().cd_volume = 0x8000;
    play_cd_tracks(c, 1, 2);
    mix_frames(100);
    const float gain = 32768.0f / 65535.0f * 0.7f;
    for (std::size_t k = 0; k < 100; ++k) {
        ASSERT_FLOAT_EQ(left(k), -gain);
        ASSERT_FLOAT_EQ(right(k), 0.5f * gain);
    }
    EXPECT_NEAR(audio().music_peak, 0.5f, 1e-4);
    EXPECT_TRUE(messages().empty());
}

TEST_F(CdAudioTest, ARunPlaysItsTracksInTurnThenPostsOneMessage) {
    // Track 2 counts up, track 3 counts down, track 4 must never be heard.
    use_disc({Track{false, 2, {}},
              Track{true, 1, [](uint64_t i) { return std::pair<int16_t, int16_t>(int16_t(i), int16_t(i)); }},
              Track{true, 1, [](uint64_t i) { return std::pair<int16_t, int16_t>(int16_t(-1 - i), int16_t(-1 - i)); }},
              constant(1, 30000, 30000)});
    play_cd_tracks(c, 2, 4);
    ASSERT_TRUE(audio().cd);
    mix_frames(kSectorFrames + 50);
    // The last frame of track 2 isn't heard, and the block it ends is silent.
    for (std::size_t k = 0; k + 1 < kSectorFrames; ++k) ASSERT_FLOAT_EQ(left(k), k / 32768.0f * 0.7f) << k;
    for (std::size_t k = kSectorFrames - 1; k < kSectorFrames + 50; ++k) ASSERT_EQ(left(k), 0.0f) << k;
    ASSERT_TRUE(audio().cd);
    EXPECT_EQ(audio().cd->current_track, 3u);
    EXPECT_TRUE(messages().empty());

    mix_frames(2 * kSectorFrames);
    const std::size_t third = kSectorFrames + 50;
    for (std::size_t k = 0; k + 1 < kSectorFrames; ++k)
        ASSERT_FLOAT_EQ(left(third + k), (-1.0f - k) / 32768.0f * 0.7f) << k;
    for (std::size_t k = third + kSectorFrames - 1; k < captured().size() / 2; ++k) ASSERT_EQ(left(k), 0.0f) << k;
    EXPECT_FALSE(audio().cd);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(is_completion(messages()[0]));
}

// A play from track 1 on through track 2 plays the sectors between them as
// a drive does: the second a PREGAP line gives as silence, then the sectors
// of the file from track 2's INDEX 00 on (200), before track 2 itself (300);
// with one file, and with a file a track whose pregap opens its own file.
// A play that begins at track 2 begins at its INDEX 01.
TEST_F(CdAudioTest, ARunOnIntoTheNextTrackPlaysItsPregap) {
    std::string one_file;
    for (auto [value, sectors] : {std::pair{100, 2}, std::pair{200, 1}, std::pair{300, 2}})
        for (uint64_t i = 0; i < sectors * kSectorFrames; ++i) append_frame(one_file, int16_t(value), int16_t(value));
    const std::string track2 = one_file.substr(2 * kSectorFrames * 4);
    struct Case {
        const char* name;
        std::string cue;
        uint64_t silent_sectors;
    };
    const Case cases[] = {
        {"one file", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:00:02\n"
                     "INDEX 01 00:00:03\n", 0},
        {"a file a track", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"two.bin\" BINARY\n"
                           "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:01\n", 0},
        {"a PREGAP line too", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"two.bin\" BINARY\n"
                              "TRACK 02 AUDIO\nPREGAP 00:00:01\nINDEX 00 00:00:00\nINDEX 01 00:00:01\n", 1},
    };
    constexpr uint64_t kBlock = 64;
    for (const Case& k : cases) {
        forget_game_cue();
        folder.write("two.bin", track2);
        use_image(std::string(k.name) == "one file" ? one_file : one_file.substr(0, 2 * kSectorFrames * 4), k.cue);
        captured().clear();
        play_cd_tracks(c, 1, 3);
        for (int i = 0; i < 200 && audio().cd; ++i) mix_frames(kBlock);
        ASSERT_FALSE(audio().cd) << k.name;
        // The frames heard of each value, and the silence between track 1
        // and track 2's pregap (a block's end at most besides the PREGAP).
        std::map<int, uint64_t> heard;
        uint64_t gap = 0, frame = 0;
        for (; frame < captured().size() / 2 && std::lround(left(frame) / 0.7f * 32768) != 200; ++frame)
            if (left(frame) == 0.0f) ++gap;
        for (std::size_t f = 0; f < captured().size() / 2; ++f) ++heard[int(std::lround(left(f) / 0.7f * 32768))];
        EXPECT_EQ(heard[100], 2 * kSectorFrames - 1) << k.name;
        EXPECT_EQ(heard[200], kSectorFrames) << k.name;
        EXPECT_EQ(heard[300], 2 * kSectorFrames - 1) << k.name;
        EXPECT_GE(gap, k.silent_sectors * kSectorFrames) << k.name;
        EXPECT_LT(gap, k.silent_sectors * kSectorFrames + kBlock) << k.name;
        EXPECT_EQ(messages().size(), 1u) << k.name;
        c.host->message_queue.clear();

        captured().clear();
        play_cd_tracks(c, 2, 3);
        for (int i = 0; i < 200 && audio().cd; ++i) mix_frames(kBlock);
        heard.clear();
        for (std::size_t f = 0; f < captured().size() / 2; ++f) ++heard[int(std::lround(left(f) / 0.7f * 32768))];
        EXPECT_EQ(heard[200], 0u) << k.name;
        EXPECT_EQ(heard[300], 2 * kSectorFrames - 1) << k.name;
        c.host->message_queue.clear();
    }
}

TEST_F(CdAudioTest, ADataTrackOrOnePastTheSheetCompletesAtOnceAndTrackZeroIsTheFirst) {
    use_disc({Track{false, 1, {}}, constant(1, 100, 100)});
    c.trace_services = true;
    testing::internal::CaptureStdout();
    play_cd_tracks(c, 1, 2);
    EXPECT_FALSE(audio().cd);
    play_cd_tracks(c, 3, 4);
    EXPECT_FALSE(audio().cd);
    play_cd_tracks(c, 2, 3);
    EXPECT_TRUE(audio().cd);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  CD track 1 from the disc image: no sound\n  CD track 3 from the disc image: no sound\n"
              "  CD track 2 from the disc image: playing\n");
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_TRUE(is_completion(messages()[0]) && is_completion(messages()[1]));

    forget_game_cue();
    use_disc({constant(1, 1000, 1000)});
    play_cd_tracks(c, 0, 1);
    ASSERT_TRUE(audio().cd);
    mix_frames(10);
    EXPECT_FLOAT_EQ(left(0), 1000 / 32768.0f * 0.7f);
}

TEST_F(CdAudioTest, AnImageFileShorterThanItsSheetEndsTheTrack) {
    use_disc({constant(4, 500, 500)});
    std::filesystem::resize_file(folder / "disc.bin", 2352 / 2 + 1);  // half a sector and a byte
    play_cd_tracks(c, 1, 2);
    mix_frames(3 * kSectorFrames);
    EXPECT_FALSE(audio().cd);
    ASSERT_EQ(messages().size(), 1u);
    // Half a sector minus the unheard last frame played.
    EXPECT_FLOAT_EQ(left(kSectorFrames / 2 - 2), 500 / 32768.0f * 0.7f);
    EXPECT_EQ(left(kSectorFrames / 2 - 1), 0.0f);
}

TEST_F(CdAudioTest, AStopDropsThePlayerWithoutAMessage) {
    use_disc({constant(10, 500, 500)});
    play_cd_tracks(c, 1, 2);
    mix_frames(100);
    audio().cd.reset();
    mix_frames(100);
    EXPECT_EQ(left(150), 0.0f);
    EXPECT_TRUE(messages().empty());
}

// Ogg Vorbis track files made by sox and oggenc, and the samples oggdec
// decodes from them (the same decoder the player uses).
class OggTracks : public CdAudioTest {
protected:
    std::vector<int16_t> make_track(const std::string& relative, int rate, int channels, const std::string& synth) {
        std::filesystem::path ogg = folder / relative;
        std::filesystem::create_directories(ogg.parent_path());
        const std::string wav = (folder / "tone.wav").string(), raw = (folder / "tone.raw").string();
        std::string command = fmt::format(
            "sox -n -r {} -c {} -b 16 '{}' synth 0.25 {} vol 0.5 && oggenc -Q -o '{}' '{}' && oggdec -Q -R -o '{}' '{}' "
            "&& echo ok",
            rate, channels, wav, synth, ogg.string(), wav, raw, ogg.string());
        EXPECT_EQ(command_output(command), "ok\n") << command;
        std::ifstream in(raw, std::ios::binary);
        std::vector<int16_t> samples;
        char b[2];
        while (in.read(b, 2)) samples.push_back(static_cast<int16_t>(uint8_t(b[0]) | uint8_t(b[1]) << 8));
        return samples;
    }
    void use_rows(std::vector<CdAudioSource> rows) { c.host->cd_audio_sources = std::move(rows); }

    // Each output frame is the source frame the hold has reached, within
    // one step of 16-bit output: libvorbis decodes in floating point, and
    // builds of it made with other compiler options (Debian's oggdec
    // against the player's own library in the Windows build) round a few
    // samples to the neighbouring integer.  Neighbouring source frames of
    // these tones differ by many more steps than that.
    void expect_held(const std::vector<int16_t>& samples, int rate, int channels, std::size_t frames) {
        constexpr float kStep = 0.7f / 32768;
        double fraction = 0;
        std::size_t source = 0;
        for (std::size_t k = 0; k < frames; ++k) {
            ASSERT_NEAR(left(k), samples[source * channels] / 32768.0f * 0.7f, 1.5f * kStep) << "frame " << k;
            ASSERT_NEAR(right(k), samples[source * channels + channels - 1] / 32768.0f * 0.7f, 1.5f * kStep)
                << "frame " << k;
            fraction += rate / 44100.0;
            while (fraction >= 1) ++source, fraction -= 1;
        }
    }
};

TEST_F(OggTracks, A22050HzMonoTrackIsHeldTwiceOnBothSides) {
    std::vector<int16_t> samples = make_track("music/MUSIC01.OGG", 22050, 1, "sine 440");
    use_rows({{"music/Music", 0, 0}});
    play_cd_tracks(c, 1, 2);
    ASSERT_TRUE(audio().cd);
    EXPECT_EQ(audio().cd->channel_count, 1u);
    EXPECT_EQ(audio().cd->rate, 22050.0);
    mix_frames(4000);
    expect_held(samples, 22050, 1, 4000);
    EXPECT_EQ(left(2), left(3));
}

TEST_F(OggTracks, A48000HzStereoTrackSkipsFramesAndKeepsItsSides) {
    std::vector<int16_t> samples = make_track("music01.ogg", 48000, 2, "sine 440 sine 1000");
    use_rows({{"music", 0, 0}});
    play_cd_tracks(c, 1, 2);
    ASSERT_TRUE(audio().cd);
    mix_frames(4000);
    expect_held(samples, 48000, 2, 4000);
    // A whole track plays through to its end and completes the run.
    mix_frames(44100 / 4);
    EXPECT_FALSE(audio().cd);
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(OggTracks, TrackFilesAreCountedAndFoundIgnoringCase) {
    for (const char* name : {"MUSIC07.OGG", "music12.ogg", "music.ogg", "musicx.ogg", "other13.ogg", "music13.wav"})
        folder.write(std::string("music/") + name, "not really Ogg");
    use_rows({{"music/Music", 0, 0}});
    EXPECT_EQ(count_cd_tracks(c), 12u);
    use_rows({{"missing/Music", 0, 0}});
    EXPECT_EQ(count_cd_tracks(c), 0u);

    // The row whose guest condition holds wins; track 7 is music07.ogg.
    make_track("music/MUSIC07.OGG", 22050, 1, "sine 300");
    store_u32(c, 0x9000, 5);
    use_rows({{"other/Music", 0, 0}, {"nowhere/Music", 0x9000, 4}, {"music/Music", 0x9000, 5}});
    c.trace_services = true;
    testing::internal::CaptureStdout();
    play_cd_tracks(c, 7, 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  CD track 7 from music/Music\n");
    EXPECT_TRUE(audio().cd);
    // A file that isn't Ogg Vorbis is no source.
    play_cd_tracks(c, 12, 13);
    EXPECT_FALSE(audio().cd);
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(OggTracks, AFifoForATrackIsNoSourceAndNothingWaits) {
    make_fifo(folder / "music" / "MUSIC02.OGG");
    use_rows({{"music/Music", 0, 0}});
    ChildEnd end = run_in_child(20, [&] {
        play_cd_tracks(c, 2, 3);
        return audio().cd || messages().size() != 1 ? 1 : 0;
    });
    EXPECT_FALSE(end.hung) << "the player waited on the FIFO";
    EXPECT_EQ(end.exit_code, 0);
}

}  // namespace

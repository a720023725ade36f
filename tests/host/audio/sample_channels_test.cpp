// The sample-channel operations behind the Miles replacement routines.
#include <string>

#include "host/audio/sound_fixture.h"

namespace {

constexpr uint32_t SAMPLE = 0x20000110;
constexpr uint32_t DATA = 0x00400000;

using SampleChannels = SoundTest;

struct VolumePanCase {
    float volume, pan;
    double stored_volume, stored_pan;
};

TEST_F(SampleChannels, VolumeAndPanBecomeHundredthsOfADecibel) {
    const VolumePanCase cases[] = {
        {1.0f, 0.0f, 0.0, 0.0},
        {0.5f, 0.0f, -602.06, 0.0},
        {0.0f, 0.0f, -10000.0, 0.0},
        {-1.0f, 0.0f, -10000.0, 0.0},
        {1e-9f, 0.0f, -10000.0, 0.0},  // below the floor
        {1.0f, 0.5f, 0.0, 602.06},     // to the right: the left side is halved
        {1.0f, -0.5f, 0.0, -602.06},
        {1.0f, 1.0f, 0.0, 8000.0},  // the far side never drops below 0.0001
        {1.0f, -1.0f, 0.0, -8000.0},
    };
    for (const VolumePanCase& v : cases) {
        sample_set_volume_pan(c, SAMPLE, v.volume, v.pan);
        const SoundChannel& ch = audio().channels.at(SAMPLE);
        EXPECT_NEAR(ch.volume, v.stored_volume, 0.01) << v.volume << " " << v.pan;
        EXPECT_NEAR(ch.pan, v.stored_pan, 0.01) << v.volume << " " << v.pan;
    }
}

TEST_F(SampleChannels, SetupResetsAllButVolumeAndPan) {
    sample_set_volume_pan(c, SAMPLE, 0.5f, 0.5f);
    sample_setup(c, SAMPLE, DATA, 100, 0, 16, 0);
    const SoundChannel& ch = audio().channels.at(SAMPLE);
    EXPECT_EQ(ch.channel_count, 1u);  // 0 taken as mono
    EXPECT_EQ(ch.frequency, 1.0);     // and rate 0 as 1 Hz
    EXPECT_EQ(ch.address, DATA);
    EXPECT_EQ(ch.length, 100u);
    EXPECT_EQ(ch.ref_count, 1u);
    EXPECT_FALSE(ch.playing);
    EXPECT_NEAR(ch.volume, -602.06, 0.01);
    EXPECT_NEAR(ch.pan, 602.06, 0.01);
}

TEST_F(SampleChannels, PlayNeedsData) {
    sample_setup(c, SAMPLE, DATA, 0, 1, 8, 11025);
    sample_play(c, SAMPLE, 1);
    EXPECT_FALSE(sample_is_playing(c, SAMPLE));
    sample_setup(c, SAMPLE, 0, 10, 1, 8, 11025);
    sample_play(c, SAMPLE, 1);
    EXPECT_FALSE(sample_is_playing(c, SAMPLE));
}

TEST_F(SampleChannels, LoopCounts) {
    struct {
        uint32_t count;
        bool looping;
        uint32_t loops_left;
    } cases[] = {{0, true, 0}, {1, false, 0}, {3, false, 2}};
    for (const auto& l : cases) {
        sample_setup(c, SAMPLE, DATA, 10, 1, 8, 11025);
        sample_play(c, SAMPLE, l.count);
        const SoundChannel& ch = audio().channels.at(SAMPLE);
        EXPECT_TRUE(ch.playing);
        EXPECT_EQ(ch.looping, l.looping) << l.count;
        EXPECT_EQ(ch.loops_left, l.loops_left) << l.count;
    }
}

TEST_F(SampleChannels, StopThenPlayStartsFromTheBeginning) {
    put_bytes(DATA, std::vector<uint8_t>(1000, 192));
    sample_setup(c, SAMPLE, DATA, 1000, 1, 8, 44100);
    sample_play(c, SAMPLE, 1);
    mix_frames(100);
    sample_stop(c, SAMPLE);
    EXPECT_EQ(audio().channels.at(SAMPLE).position, 100.0);  // a stop keeps the place
    mix_frames(100);
    EXPECT_EQ(audio().channels.at(SAMPLE).position, 100.0);
    sample_play(c, SAMPLE, 1);
    EXPECT_EQ(audio().channels.at(SAMPLE).position, 0.0);
    EXPECT_TRUE(sample_is_playing(c, SAMPLE));
}

TEST_F(SampleChannels, UnknownHandles) {
    EXPECT_FALSE(sample_is_playing(c, SAMPLE));
    sample_release(c, SAMPLE);
    EXPECT_TRUE(audio().channels.empty());
    sample_set_rate(c, SAMPLE, 0);  // makes a zeroed channel with the rate
    ASSERT_EQ(audio().channels.size(), 1u);
    EXPECT_EQ(audio().channels.at(SAMPLE).frequency, 1.0);
    EXPECT_EQ(audio().channels.at(SAMPLE).address, 0u);
    sample_release(c, SAMPLE);
    EXPECT_TRUE(audio().channels.empty());
}

}  // namespace

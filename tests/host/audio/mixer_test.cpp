// The mixer on a driven clock: what a channel sounds like block by block,
// and how much is mixed for how much time.
#include <cmath>
#include <string>

#include "host/audio/sound_fixture.h"

namespace {

constexpr uint32_t DATA = 0x00400000;
constexpr uint32_t KEY = 0x20000010;

struct Frame {
    float left, right;
};

struct MixCase {
    std::string name;
    std::vector<uint8_t> data;
    SoundChannel channel;  // address is filled in
    std::vector<Frame> expected;  // the first frames of the block; the rest of it is silent
    bool playing_after;
};
void PrintTo(const MixCase& c, std::ostream* out) { *out << c.name; }

SoundChannel channel(double rate, uint32_t channels, uint32_t bits, uint32_t length) {
    SoundChannel ch;
    ch.frequency = rate;
    ch.channel_count = channels;
    ch.bits = bits;
    ch.length = length;
    ch.playing = true;
    return ch;
}
SoundChannel with(SoundChannel ch, void (*change)(SoundChannel&)) {
    change(ch);
    return ch;
}

std::vector<MixCase> mix_cases() {
    return {
        // Bytes 192, 64, 255, 0 are 0.5, -0.5, 127/128 and -1; at half the
        // output rate each is heard twice, on both sides.
        {"mono_8_bit_at_half_rate",
         {192, 64, 255, 0},
         channel(22050, 1, 8, 4),
         {{0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {-0.5f, -0.5f},
          {0.9921875f, 0.9921875f}, {0.9921875f, 0.9921875f}, {-1, -1}, {-1, -1}},
         false},
        // At twice the output rate every other frame is skipped.
        {"mono_8_bit_at_double_rate", {192, 0, 64, 0}, channel(88200, 1, 8, 4), {{0.5f, 0.5f}, {-0.5f, -0.5f}}, false},
        // Little-endian 16-bit pairs (16384, -16384) and (8192, 0).
        {"stereo_16_bit",
         {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0x00},
         channel(44100, 2, 16, 8),
         {{0.5f, -0.5f}, {0.25f, 0.0f}},
         false},
        // Six bytes: the second frame has its left sample but not its right.
        {"stereo_16_bit_partial_frame",
         {0x00, 0x40, 0x00, 0x40, 0x00, 0xC0, 0x00, 0x40},
         channel(44100, 2, 16, 6),
         {{0.5f, 0.5f}, {-0.5f, 0.0f}},
         false},
        // 8-bit stereo at a quarter of the rate: each frame four times.
        {"stereo_8_bit_at_quarter_rate",
         {192, 64},
         channel(11025, 2, 8, 2),
         {{0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, -0.5f}},
         false},
        // Two passes (one more after the first), then it stops.
        {"played_twice",
         {192, 64},
         with(channel(44100, 1, 8, 2), [](SoundChannel& ch) { ch.loops_left = 1; }),
         {{0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}},
         false},
        // Half the linear volume is -602.06 hundredths of a decibel.
        {"half_volume",
         {192},
         with(channel(44100, 1, 8, 1), [](SoundChannel& ch) { ch.volume = 2000 * std::log10(0.5); }),
         {{0.25f, 0.25f}},
         false},
        // Pan 2000 leaves the left side a tenth; -2000 the right side.
        {"pan_right",
         {192},
         with(channel(44100, 1, 8, 1), [](SoundChannel& ch) { ch.pan = 2000; }),
         {{0.05f, 0.5f}},
         false},
        {"pan_left",
         {192},
         with(channel(44100, 1, 8, 1), [](SoundChannel& ch) { ch.pan = -2000; }),
         {{0.5f, 0.05f}},
         false},
        // The floor is a gain of 10^-5, never silence.
        {"volume_floor",
         {192},
         with(channel(44100, 1, 8, 1), [](SoundChannel& ch) { ch.volume = -30000; }),
         {{0.5e-5f, 0.5e-5f}},
         false},
    };
}

class MixTable : public SoundTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MixTable, BlockHoldsTheChannel) {
    const MixCase& m = GetParam();
    put_bytes(DATA, m.data);
    SoundChannel ch = m.channel;
    ch.address = DATA;
    audio().channels[KEY] = ch;

    mix_frames(32);
    ASSERT_EQ(captured().size(), 64u);
    for (std::size_t k = 0; k < 32; ++k) {
        Frame want = k < m.expected.size() ? m.expected[k] : Frame{0, 0};
        EXPECT_NEAR(captured()[2 * k], want.left, 1e-7) << "left of frame " << k;
        EXPECT_NEAR(captured()[2 * k + 1], want.right, 1e-7) << "right of frame " << k;
    }
    const SoundChannel& after = audio().channels[KEY];
    EXPECT_EQ(after.playing, m.playing_after);
    // A channel that has finished rests at the start of its data.
    if (!after.playing) {
        EXPECT_EQ(after.position, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, MixTable, ::testing::ValuesIn(mix_cases()),
                         [](const auto& info) { return info.param.name; });

using Mixer = SoundTest;

TEST_F(Mixer, ThousandCallsOneMillisecondApartMixOneSecond) {
    for (int ms = 1; ms <= 1000; ++ms) mix_at(ms);
    EXPECT_EQ(captured().size(), 2u * 44100);
}

TEST_F(Mixer, TimeShorterThanAFrameIsKept) {
    mix_at(0.010);  // 10 us: less than one frame
    EXPECT_TRUE(captured().empty());
    mix_at(0.030);  // 30 us: one whole frame since the start
    EXPECT_EQ(captured().size(), 2u);
}

TEST_F(Mixer, LongStallMixesAQuarterSecondAndDropsTheRest) {
    mix_at(2000);
    EXPECT_EQ(captured().size(), 2u * 11025);
    mix_at(2001);  // counting starts again at the stall
    EXPECT_EQ(captured().size(), 2u * (11025 + 44));
}

TEST_F(Mixer, ClockGoingBackwardsMixesNothing) {
    mix_at(10);
    std::size_t before = captured().size();
    mix_at(5);
    EXPECT_EQ(captured().size(), before);
}

TEST_F(Mixer, LoopingChannelNeverStops) {
    put_bytes(DATA, {192, 64});
    SoundChannel ch = channel(44100, 1, 8, 2);
    ch.address = DATA;
    ch.looping = true;
    ch.loops_left = 3;
    audio().channels[KEY] = ch;
    mix_frames(1001);
    const SoundChannel& after = audio().channels[KEY];
    EXPECT_TRUE(after.playing);
    EXPECT_EQ(after.loops_left, 3u);
    EXPECT_FLOAT_EQ(captured()[2 * 1000], 0.5f);
    EXPECT_DOUBLE_EQ(after.position, 1.0);  // 1001 frames into a 2-frame loop
}

TEST_F(Mixer, ChannelWithoutDataIsNeverMixed) {
    SoundChannel ch = channel(44100, 1, 8, 100);
    ch.position = 7;
    audio().channels[KEY] = ch;  // address 0, as a primary buffer has
    mix_frames(10);
    EXPECT_EQ(audio().channels[KEY].position, 7.0);
    EXPECT_TRUE(audio().channels[KEY].playing);
}

TEST_F(Mixer, DataRunningPastTheTopOfGuestMemoryReadsSilence) {
    // Four bytes below 4 GiB and a length that claims sixteen: the guard page
    // beyond holds zero bytes, which would sound as -1 if they were read.
    constexpr uint32_t TOP = 0xFFFFFFFCu;
    put_bytes(TOP, {192, 192, 192, 192});
    SoundChannel ch = channel(44100, 1, 8, 16);
    ch.address = TOP;
    audio().channels[KEY] = ch;
    mix_frames(8);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(captured()[2 * k], k < 4 ? 0.5f : 0.0f) << k;
}

TEST_F(Mixer, PeaksAndClamping) {
    // Two full-scale channels add up past 1; the output is clamped, while the
    // sound peak is the loudest raw sample.
    put_bytes(DATA, {255, 255});
    for (uint32_t key : {KEY, KEY + 16}) {
        SoundChannel ch = channel(44100, 1, 8, 2);
        ch.address = DATA;
        audio().channels[key] = ch;
    }
    mix_frames(2);
    EXPECT_FLOAT_EQ(captured()[0], 1.0f);
    EXPECT_FLOAT_EQ(audio().sound_peak, 0.9921875f);
    EXPECT_FLOAT_EQ(audio().music_peak, 0.0f);
}

}  // namespace

// The mixer and MCI functions of "audio.dll": the CD line's volume control
// and the MCI CD device over the CD player.
#include <cmath>
#include <set>
#include <string>

#include <fmt/format.h>

#include "cd_fixture.h"
#include "host/audio/cd_audio.h"
#include "host/mod/guest_strings.h"

namespace {

constexpr uint32_t REC = 0x00300000;     // the record a function reads or writes
constexpr uint32_t VALUES = 0x00310000;  // the values it points to
constexpr uint32_t MCI_OPEN = 0x803, MCI_PLAY = 0x806, MCI_STOP = 0x808, MCI_STATUS = 0x814, MCI_SET = 0x80D;
constexpr uint32_t MCI_STATUS_ITEM = 0x100;

class MixerMciTest : public CdSoundTest {
protected:
    uint32_t mixer(std::string_view function, const std::vector<uint32_t>& args) {
        return call("audio.dll", function, args);
    }
    uint32_t mci(uint32_t message, uint32_t flags, uint32_t parameters) {
        return call("audio.dll", "mciSendCommandA", {0x77, message, flags, parameters});
    }
    // A disc image found as the game's cue: a data track, then one-sector
    // audio tracks 2 to 4 whose samples are all 1000 x the track number.
    void use_disc() {
        std::string bin, cue = "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
        bin.append(2352, '\x11');
        for (uint32_t t = 2; t <= 4; ++t) {
            cue += fmt::format("TRACK {:02} AUDIO\nINDEX 01 00:00:{:02}\n", t, t - 1);
            const int16_t v = static_cast<int16_t>(1000 * t);
            for (int i = 0; i < 2352 / 2; ++i) {
                bin += static_cast<char>(v & 0xFF);
                bin += static_cast<char>(v >> 8);
            }
        }
        use_image(bin, cue);
    }

    // The tracks heard so far, told by their sample values.
    std::set<int> tracks_heard() {
        std::set<int> heard;
        for (std::size_t i = 0; i < captured().size(); i += 2)
            if (captured()[i] != 0) heard.insert(static_cast<int>(std::lround(captured()[i] / 0.7f * 32768 / 1000)));
        return heard;
    }
};

TEST_F(MixerMciTest, OpenAndTheCdLine) {
    EXPECT_EQ(mixer("mixerGetNumDevs", {}), 1u);
    store_u32(c, VALUES, 0xDDDDDDDD);
    EXPECT_EQ(mixer("mixerOpen", {VALUES, 1, 0, 0, 0}), 11u);
    EXPECT_EQ(load_u32(c, VALUES), 0xDDDDDDDDu);  // nothing written
    EXPECT_EQ(mixer("mixerOpen", {VALUES, 0, 0x1234, 0x5678, 0x30000}), 0u);
    EXPECT_EQ(load_u32(c, VALUES), 0x4D58u);
    EXPECT_EQ(mixer("mixerClose", {0x4D58}), 0u);

    store_u32(c, REC + 24, 0x1005);  // the compact-disc source
    EXPECT_EQ(mixer("mixerGetLineInfoA", {0x4D58, REC, 3}), 0u);
    EXPECT_EQ(load_u32(c, REC + 12), 0x10000u);
    EXPECT_EQ(load_u32(c, REC + 28), 2u);
    EXPECT_EQ(load_u32(c, REC + 32), 0u);
    EXPECT_EQ(load_u32(c, REC + 36), 1u);
}

TEST_F(MixerMciTest, TheVolumeControlRecord) {
    store_u32(c, REC + 4, 0x10000);
    store_u32(c, REC + 8, 0x50030001);
    store_u32(c, REC + 16, 148);
    store_u32(c, REC + 20, VALUES);
    guest_memset(c, VALUES, 200, 0xDD);
    EXPECT_EQ(mixer("mixerGetLineControlsA", {0x4D58, REC, 2}), 0u);
    std::string wanted(148, '\0');
    auto put = [&wanted](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) wanted[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(0, 148);
    put(4, 1);
    put(8, 0x50030001);
    wanted.replace(20, 9, "CD Volume");
    wanted.replace(36, 15, "CD Audio Volume");
    put(104, 0xFFFF);
    put(124, 0xFFFF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(c, VALUES)), 148), wanted);
    EXPECT_EQ(load_u8(c, VALUES + 148), 0xDD);  // the record's size, no more
}

TEST_F(MixerMciTest, Errors) {
    struct Case {
        const char* function;
        uint32_t flags, field_offset, field, error;
    } cases[] = {
        {"mixerGetLineInfoA", 0, 24, 0x1005, 0x400},           // not by component type
        {"mixerGetLineInfoA", 3, 24, 0x1004, 0x400},           // another component
        {"mixerGetLineControlsA", 1, 8, 0x50030001, 0x401},    // not one by type
        {"mixerGetLineControlsA", 2, 8, 0x50030002, 0x401},    // another control type
        {"mixerGetLineControlsA", 2, 4, 0x20000, 0x401},       // another line
        {"mixerGetLineControlsA", 2, 16, 147, 11},             // a record too small
        {"mixerGetControlDetailsA", 0, 4, 2, 0x401},           // another control
        {"mixerSetControlDetails", 0, 4, 0, 0x401},
    };
    for (const Case& k : cases) {
        // A valid request, then one field made wrong.
        store_u32(c, REC + 4, 0x10000);
        store_u32(c, REC + 8, 0x50030001);
        store_u32(c, REC + 16, 148);
        store_u32(c, REC + 20, VALUES);
        store_u32(c, REC + 24, 0x1005);
        store_u32(c, REC + k.field_offset, k.field);
        guest_memset(c, VALUES, 16, 0xDD);
        EXPECT_EQ(mixer(k.function, {0x4D58, REC, k.flags}), k.error) << k.function << " " << k.field;
        EXPECT_EQ(load_u32(c, VALUES), 0xDDDDDDDDu) << k.function;
    }
    EXPECT_EQ(audio().cd_volume, 0xFFFFu);
}

TEST_F(MixerMciTest, ControlDetailsWriteTheLinesChannels) {
    audio().cd_volume = 0x1234;
    struct Case {
        uint32_t channels, written;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {0xFFFFFFFF, 2}};  // the line has two channels
    for (const Case& k : cases) {
        store_u32(c, REC + 4, 1);
        store_u32(c, REC + 8, k.channels);
        store_u32(c, REC + 20, VALUES);
        guest_memset(c, VALUES, 16, 0xDD);
        EXPECT_EQ(mixer("mixerGetControlDetailsA", {0x4D58, REC, 0}), 0u);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(load_u32(c, VALUES + 4 * i), i < k.written ? 0x1234u : 0xDDDDDDDDu) << k.channels << " " << i;
    }

    struct SetCase {
        uint32_t value, volume;
    } sets[] = {{0x12345, 0xFFFF}, {0x8000, 0x8000}, {0, 0}};
    for (const SetCase& k : sets) {
        store_u32(c, VALUES, k.value);
        testing::internal::CaptureStdout();
        EXPECT_EQ(mixer("mixerSetControlDetails", {0x4D58, REC, 0}), 0u);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), fmt::format("  music volume {}\n", k.volume));
        EXPECT_EQ(audio().cd_volume, k.volume);
    }
}

TEST_F(MixerMciTest, StatusAnswers) {
    EXPECT_EQ(mci(MCI_OPEN, 0, REC), 0u);
    EXPECT_EQ(load_u32(c, REC + 4), 1u);

    // Track files music07 and MUSIC12 beside other names: the highest number counts.
    c.host->cd_audio_sources = {CdAudioSource{"music/Music"}};
    for (const char* name : {"music/MUSIC07.OGG", "music/music12.ogg", "music/musicx.txt", "music/other20.ogg"})
        folder.write(name, "");
    struct Case {
        uint32_t flags, item, answer;
    } cases[] = {
        {MCI_STATUS_ITEM, 4, 526},  // playing, whether or not it is
        {MCI_STATUS_ITEM, 3, 12},
        {MCI_STATUS_ITEM, 2, 0},
        {0, 4, 0xDDDDDDDD},  // without the item flag nothing is written
    };
    for (const Case& k : cases) {
        store_u32(c, REC + 4, 0xDDDDDDDD);
        store_u32(c, REC + 8, k.item);
        EXPECT_EQ(mci(MCI_STATUS, k.flags, REC), 0u);
        EXPECT_EQ(load_u32(c, REC + 4), k.answer) << k.flags << " " << k.item;
    }
    EXPECT_EQ(mci(MCI_SET, 0x400, REC), 0u);

    store_u32(c, VALUES, 0x41414141);
    EXPECT_EQ(call("audio.dll", "mciGetErrorStringA", {263, VALUES, 128}), 1u);
    EXPECT_EQ(load_u32(c, VALUES), 0x41414100u);  // the empty text
}

TEST_F(MixerMciTest, PlayEndsItsRunWithOneNotification) {
    struct Case {
        uint32_t from, to;
        std::set<int> heard;
    } cases[] = {
        {3, 0, {3}},     // to 0: the one track
        {2, 4, {2, 3}},  // up to, not including, `to`
        {3, 3, {3}},
        {0, 0, {}},      // track 0 is the first, a data track: nothing plays
        {1, 3, {}},      // and so the run ends at once
    };
    use_disc();
    for (const Case& k : cases) {
        c.host->message_queue.clear();
        captured().clear();
        store_u32(c, REC + 4, k.from);
        store_u32(c, REC + 8, k.to);
        EXPECT_EQ(mci(MCI_PLAY, 0x1 | 0x4 | 0x8, REC), 0u);
        // A new track starts with the next block: mix in small blocks.
        for (int i = 0; i < 40; ++i) mix_frames(100);
        EXPECT_EQ(tracks_heard(), k.heard) << k.from << " to " << k.to;
        ASSERT_EQ(messages().size(), 1u) << k.from << " to " << k.to;
        EXPECT_EQ(messages()[0].message, MM_MCINOTIFY);
        EXPECT_EQ(messages()[0].wparam, 1u);
        EXPECT_EQ(messages()[0].lparam, 1u);
        EXPECT_EQ(audio().cd, nullptr);
    }

    struct EndCase {
        uint32_t from, to, end;
    } ends[] = {{3, 0, 4}, {2, 5, 5}, {5, 2, 6}, {0, 0, 1}, {0xFFFFFFFF, 0, 0xFFFFFFFF}};
    for (const EndCase& k : ends) EXPECT_EQ(mci_play_end(k.from, k.to), k.end) << k.from << " " << k.to;
}

TEST_F(MixerMciTest, StopDropsTheCdWithoutNotification) {
    use_disc();
    store_u32(c, REC + 4, 2);
    store_u32(c, REC + 8, 4);
    EXPECT_EQ(mci(MCI_PLAY, 0, REC), 0u);
    mix_frames(100);
    ASSERT_NE(audio().cd, nullptr);
    EXPECT_EQ(mci(MCI_STOP, 0, 0), 0u);
    EXPECT_EQ(audio().cd, nullptr);
    mix_frames(3000);
    EXPECT_TRUE(messages().empty());
}

TEST_F(MixerMciTest, NamesOfTheTwoDlls) {
    for (const char* name : {"mixerOpen", "mixerClose", "mixerGetNumDevs", "mixerGetLineInfoA", "mixerGetLineControlsA",
                             "mixerGetControlDetailsA", "mixerSetControlDetails", "mciSendCommandA",
                             "mciGetErrorStringA"}) {
        EXPECT_NE(resolve_import("audio.dll", name), nullptr) << name;
        EXPECT_EQ(resolve_import("winmm.dll", name), nullptr) << name;
    }
    EXPECT_EQ(resolve_import("audio.dll", "midiOutGetNumDevs"), nullptr);
    EXPECT_EQ(resolve_import("audio.dll", "mixerGetLineInfoW"), nullptr);
}

}  // namespace

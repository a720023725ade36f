// winmm.dll's MIDI output, MIDI stream and multimedia timer functions, as a
// program's imports reach them.
#include <algorithm>
#include <string>

#include "host/audio/sound_fixture.h"
#include "host/midi/fake_synth.h"
#include "host/mod/guest_strings.h"
#include "host/timers/timers.h"

namespace {

constexpr uint32_t HANDLE_OUT = 0x00300000;
constexpr uint32_t HEADER = 0x00310000;
constexpr uint32_t EVENTS = 0x00320000;
constexpr uint32_t VALUES = 0x00330000;
constexpr uint32_t WINDOW = 0x1234;

class WinmmTest : public SoundTest {
protected:
    WinmmTest() { audio().synth = std::make_unique<FakeSynth>(log); }

    uint32_t winmm(std::string_view function, const std::vector<uint32_t>& args) {
        return call("winmm.dll", function, args);
    }
    // A stream whose notifications go to a window.
    uint32_t open_stream() {
        EXPECT_EQ(winmm("midiStreamOpen", {HANDLE_OUT, VALUES, 1, WINDOW, 0x99, CALLBACK_WINDOW}), 0u);
        return load_u32(c, HANDLE_OUT);
    }
    // A header of one note-on event after `delta` ticks.
    void write_header(uint32_t delta) {
        store_u32(c, EVENTS, delta);
        store_u32(c, EVENTS + 4, 0);
        store_u32(c, EVENTS + 8, 0x00403C90);
        store_u32(c, HEADER, EVENTS);
        store_u32(c, HEADER + 8, 12);
        store_u32(c, HEADER + 16, 0);
    }
    std::vector<QueuedMessage> messages() { return {c.host->message_queue.begin(), c.host->message_queue.end()}; }

    std::vector<SynthCall> log;
};

TEST_F(WinmmTest, VolumeWords) {
    store_u32(c, VALUES, 0);
    EXPECT_EQ(winmm("midiOutGetVolume", {0, VALUES}), 0u);
    EXPECT_EQ(load_u32(c, VALUES), 0xFFFFFFFFu);  // full before any set
    for (uint32_t word : {0x8000FFFFu, 0x0000FFFFu, 0xFFFF0000u, 0u, 0x12345678u, 0xFFFFFFFFu}) {
        EXPECT_EQ(winmm("midiOutSetVolume", {0xABC, word}), 0u);  // any handle
        EXPECT_EQ(winmm("midiOutGetVolume", {0, VALUES}), 0u);
        EXPECT_EQ(load_u32(c, VALUES), word);
    }
    EXPECT_EQ(winmm("midiOutSetVolume", {0, 0x8000FFFF}), 0u);
    auto [left, right] = *audio().midi_out_volume;
    EXPECT_EQ(left, 1.0f);
    EXPECT_NEAR(right, 0.5f, 1e-4);
}

TEST_F(WinmmTest, CapsPrefixes) {
    EXPECT_EQ(winmm("midiOutGetNumDevs", {}), 1u);
    std::string full(52, '\0');
    full.replace(8, 21, "SoundFont Synthesizer");
    full[40] = 7;  // a software synthesizer
    full[42] = 64;
    full[44] = 64;
    full[46] = full[47] = '\xFF';
    full[48] = 11;  // volume, left and right volume, streams
    for (uint32_t size : {52u, 20u, 0u, 1u, 100u}) {
        guest_memset(c, VALUES, 120, 0xDD);
        EXPECT_EQ(winmm("midiOutGetDevCapsA", {5, VALUES, size}), 0u);
        const uint32_t n = std::min<uint32_t>(size, 52);
        std::string got(reinterpret_cast<const char*>(guest_ptr(c, VALUES)), 120);
        EXPECT_EQ(got.substr(0, n), full.substr(0, n)) << size;
        EXPECT_EQ(got.substr(n), std::string(120 - n, '\xDD')) << size;
    }
}

TEST_F(WinmmTest, PrepareMarksTheHeader) {
    store_u32(c, HEADER + 16, 0x11);
    EXPECT_EQ(winmm("midiOutPrepareHeader", {0, HEADER, 64}), 0u);
    EXPECT_EQ(load_u32(c, HEADER + 16), 0x13u);
    EXPECT_EQ(winmm("midiOutUnprepareHeader", {0, HEADER, 64}), 0u);
    EXPECT_EQ(load_u32(c, HEADER + 16), 0x11u);
}

TEST_F(WinmmTest, StreamThroughTheWrappers) {
    const uint32_t stream = open_stream();
    EXPECT_EQ(audio().midi_stream->callback, WINDOW);
    EXPECT_EQ(audio().midi_stream->instance, 0x99u);
    EXPECT_EQ(audio().midi_stream->callback_type, CALLBACK_WINDOW);
    EXPECT_EQ(winmm("midiStreamOpen", {VALUES + 8, 0, 1, 0, 0, 0}), 4u);  // one stream at a time

    store_u32(c, VALUES + 16, 8);
    store_u32(c, VALUES + 20, 48);
    EXPECT_EQ(winmm("midiStreamProperty", {stream, VALUES + 16, 0x80000001}), 0u);
    EXPECT_EQ(audio().midi_stream->time_division, 48u);
    EXPECT_EQ(winmm("midiStreamProperty", {stream + 4, VALUES + 16, 0x80000001}), 5u);

    write_header(48);  // half a second at 120 beats a minute
    EXPECT_EQ(winmm("midiStreamOut", {stream, HEADER, 64}), 0u);
    EXPECT_EQ(winmm("midiStreamClose", {stream}), 65u);  // a header is queued
    EXPECT_EQ(winmm("midiStreamRestart", {stream}), 0u);
    mix_frames(22050 + 10);
    EXPECT_EQ(log.at(0), (SynthCall{22050, "90 0 60 64"}));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].message, MOM_DONE);
    EXPECT_EQ(messages()[0].wparam, stream);
    EXPECT_EQ(messages()[0].lparam, HEADER);
    EXPECT_EQ(load_u32(c, HEADER + 16) & 0xD, 0x9u);  // done, still a stream header

    EXPECT_EQ(winmm("midiStreamPause", {stream}), 0u);
    EXPECT_FALSE(audio().midi_stream->playing);
    EXPECT_EQ(winmm("midiStreamStop", {stream}), 0u);
    EXPECT_EQ(winmm("midiStreamClose", {stream}), 0u);
    EXPECT_FALSE(audio().midi_stream);
    EXPECT_EQ(winmm("midiStreamRestart", {stream}), 5u);
    EXPECT_EQ(winmm("midiStreamPause", {stream}), 5u);
    EXPECT_EQ(winmm("midiStreamStop", {stream}), 5u);
}

TEST_F(WinmmTest, ResetWithAnotherHandle) {
    const uint32_t stream = open_stream();
    write_header(1000);
    EXPECT_EQ(winmm("midiStreamOut", {stream, HEADER, 64}), 0u);
    EXPECT_EQ(winmm("midiOutReset", {stream + 4}), 5u);
    EXPECT_EQ(audio().midi_stream->queue.size(), 1u);  // nothing changed
    EXPECT_EQ(load_u32(c, HEADER + 16), 0xCu);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(winmm("midiOutReset", {stream}), 0u);
    EXPECT_TRUE(audio().midi_stream->queue.empty());
    EXPECT_EQ(load_u32(c, HEADER + 16), 0x9u);
    ASSERT_EQ(messages().size(), 1u);  // delivered before the call returned
    EXPECT_EQ(messages()[0].message, MOM_DONE);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].what, "cut");
}

TEST_F(WinmmTest, MultimediaTimers) {
    Host& h = *c.host;
    struct Case {
        uint32_t delay, flags;
        std::chrono::milliseconds period;
        bool periodic;
    } cases[] = {{0, 1, std::chrono::milliseconds(1), true},  // delay 0 makes a 1 ms timer
                 {50, 0, std::chrono::milliseconds(50), false},
                 {20, 0x101, std::chrono::milliseconds(20), true}};
    std::vector<uint32_t> ids;
    for (const Case& k : cases) {
        const uint32_t id = winmm("timeSetEvent", {k.delay, 5, 0x500000, 0x77, k.flags});
        ASSERT_NE(id, 0u);
        const TimerEntry& t = h.timers.back();
        EXPECT_EQ(t.id, id);
        EXPECT_EQ(t.period, k.period);
        EXPECT_EQ(t.periodic, k.periodic);
        EXPECT_EQ(t.callback, 0x500000u);
        EXPECT_EQ(t.user, 0x77u);
        ids.push_back(id);
    }
    EXPECT_EQ(winmm("timeKillEvent", {ids[1]}), 0u);
    ASSERT_EQ(h.timers.size(), 2u);
    EXPECT_EQ(h.timers[0].id, ids[0]);  // the others keep their order
    EXPECT_EQ(h.timers[1].id, ids[2]);
    EXPECT_EQ(winmm("timeKillEvent", {0xFFFF}), 0u);  // an id that doesn't exist
    EXPECT_EQ(h.timers.size(), 2u);
    for (uint32_t id : {ids[0], ids[2]}) EXPECT_EQ(winmm("timeKillEvent", {id}), 0u);
    EXPECT_TRUE(h.timers.empty());
    EXPECT_EQ(NEXT_DEADLINE.load(), NO_DEADLINE);
}

TEST_F(WinmmTest, NamesOfTheDll) {
    for (const char* name : {"midiOutGetNumDevs", "midiOutGetDevCapsA", "midiOutGetVolume", "midiOutSetVolume",
                             "midiOutPrepareHeader", "midiOutUnprepareHeader", "midiOutReset", "midiStreamOpen",
                             "midiStreamClose", "midiStreamProperty", "midiStreamOut", "midiStreamRestart",
                             "midiStreamPause", "midiStreamStop", "timeSetEvent", "timeKillEvent"})
        EXPECT_NE(resolve_import("winmm.dll", name), nullptr) << name;
    for (const char* name : {"midiOutGetDevCapsW", "timeGetTime", "midioutgetnumdevs", "mciSendCommandA"})
        EXPECT_EQ(resolve_import("winmm.dll", name), nullptr) << name;
}

}  // namespace

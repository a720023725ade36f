// The winmm MIDI stream in sample time, with a synthesizer that records
// when each message arrives.
#include "host/audio/sound_fixture.h"
#include "host/midi/fake_synth.h"
#include "host/mod/services.h"

namespace {

constexpr uint32_t HANDLE_OUT = 0x00300000;
constexpr uint32_t HEADER = 0x00310000;
constexpr uint32_t EVENTS = 0x00320000;
constexpr uint32_t CALLBACK_ROUTINE = 0x00500000;
constexpr uint32_t PROPERTY = 0x00330000;

// MIDIEVENT words.
uint32_t short_event(uint8_t status, uint8_t data1, uint8_t data2) {
    return status | uint32_t(data1) << 8 | uint32_t(data2) << 16;
}
constexpr uint32_t TEMPO = 1u << 24;
constexpr uint32_t CALLBACK = 0x40000000u;
constexpr uint32_t LONG = 0x80000000u;

struct Event {
    uint32_t delta, word;
    std::vector<uint8_t> bytes = {};  // a long event's parameter bytes
};

// The last function callback's five arguments.
uint32_t callback_args[5];
uint32_t callback_calls = 0;
void callback_routine(GuestContext& c) {
    for (unsigned i = 0; i < 5; ++i) callback_args[i] = stack_arg(c, i + 1);
    ++callback_calls;
    c.ebx = c.esi = c.edi = c.ebp = 0xDEAD;
    hle_return(c, 0, 5);
}

class MidiStreamTest : public SoundTest {
protected:
    MidiStreamTest() {
        audio().synth = std::make_unique<FakeSynth>(log);
        callback_calls = 0;
        c.routines.reserve(4);
        c.routines.insert(CALLBACK_ROUTINE, callback_routine);
    }

    uint32_t open(uint32_t flags = 0, uint32_t callback = 0, uint32_t instance = 0x77) {
        EXPECT_EQ(open_midi_stream(c, HANDLE_OUT, callback, instance, flags), 0u);
        return load_u32(c, HANDLE_OUT);
    }

    // Writes a MIDIHDR at `header` whose data holds the events.
    void write_header(uint32_t header, uint32_t data, const std::vector<Event>& events) {
        uint32_t at = data;
        for (const Event& e : events) {
            store_u32(c, at, e.delta);
            store_u32(c, at + 4, 0);
            store_u32(c, at + 8, e.word);
            at += 12;
            for (std::size_t i = 0; i < e.bytes.size(); ++i) store_u8(c, at + i, e.bytes[i]);
            at += (e.bytes.size() + 3) & ~std::size_t(3);
        }
        store_u32(c, header, data);
        store_u32(c, header + 4, at - data);
        store_u32(c, header + 8, at - data);
        store_u32(c, header + 16, 2);  // prepared
    }

    std::vector<SynthCall> messages() const {
        std::vector<SynthCall> m;
        for (const SynthCall& call : log)
            if (call.what.size() > 2 && call.what[2] == ' ') m.push_back(call);
        return m;
    }

    std::vector<SynthCall> log;
};

TEST_F(MidiStreamTest, EventsPlayAtTheirSampleTimes) {
    uint32_t stream = open();
    EXPECT_EQ(stream, 0x104u);
    // Default 96 ticks a quarter at 500,000 us: 229.6875 samples a tick.
    write_header(HEADER, EVENTS,
                 {{0, short_event(0x90, 60, 100)},
                  {96, short_event(0x80, 60, 0)},    // 22,050 samples later
                  {1, short_event(0xC3, 5, 0)},      // ceil(229.6875) = 230 later
                  {0, short_event(0xB3, 7, 90)}});  // at the same sample
    EXPECT_EQ(queue_midi_header(c, stream, HEADER), 0u);
    EXPECT_EQ(set_midi_stream_playing(c, stream, true), 0u);
    for (int i = 0; i < 30; ++i) mix_frames(1000);  // waits carry over from block to block

    std::vector<SynthCall> want = {
        {0, "90 0 60 100"}, {22050, "80 0 60 0"}, {22280, "c0 3 5 0"}, {22280, "b0 3 7 90"}};
    EXPECT_EQ(messages(), want);
    EXPECT_EQ(load_u32(c, HEADER + 16), 2u | 1u | 8u);  // done, still prepared and a stream buffer
}

TEST_F(MidiStreamTest, TempoEventsAndLongEvents) {
    uint32_t stream = open();
    // Tempo 0 is taken as 1 us a quarter: 1e6 ticks then take 459.375 samples.
    write_header(HEADER, EVENTS,
                 {{0, TEMPO | 0},
                  {0, LONG | 5, {0xF0, 1, 2, 3, 0xF7}},  // skipped with its padding
                  {1000000, short_event(0x90, 64, 1)}});
    queue_midi_header(c, stream, HEADER);
    set_midi_stream_playing(c, stream, true);
    mix_frames(1000);
    EXPECT_EQ(audio().midi_stream->tempo, 1u);
    EXPECT_EQ(messages(), (std::vector<SynthCall>{{460, "90 0 64 1"}}));
}

TEST_F(MidiStreamTest, WindowNotificationsForPositionAndDone) {
    uint32_t stream = open(CALLBACK_WINDOW, 0x1234);
    write_header(HEADER, EVENTS, {{0, short_event(0x90, 60, 1)}, {0, CALLBACK | short_event(0x80, 60, 0)}});
    queue_midi_header(c, stream, HEADER);
    set_midi_stream_playing(c, stream, true);
    mix_frames(10);
    ASSERT_EQ(c.host->message_queue.size(), 2u);
    EXPECT_EQ(c.host->message_queue[0].message, MOM_POSITIONCB);
    EXPECT_EQ(c.host->message_queue[0].wparam, stream);
    EXPECT_EQ(c.host->message_queue[0].lparam, HEADER);
    EXPECT_EQ(load_u32(c, HEADER + 28), 12u);  // the byte offset of the event that asked
    EXPECT_EQ(c.host->message_queue[1].message, MOM_DONE);
    EXPECT_EQ(c.host->message_queue[1].lparam, HEADER);

    // A queue the program never reads stops growing at the window queue's limit.
    c.host->message_queue.resize(MESSAGE_QUEUE_LIMIT);
    queue_midi_header(c, stream, HEADER);
    mix_frames(10);
    EXPECT_EQ(c.host->message_queue.size(), MESSAGE_QUEUE_LIMIT);
    EXPECT_EQ(load_u32(c, HEADER + 16) & 5, 1u) << "the header is still done";
}

TEST_F(MidiStreamTest, FunctionCallbackIsAStdcallGuestCall) {
    uint32_t stream = open(CALLBACK_FUNCTION, CALLBACK_ROUTINE, 0x55);
    write_header(HEADER, EVENTS, {{0, short_event(0x90, 60, 1)}});
    queue_midi_header(c, stream, HEADER);
    set_midi_stream_playing(c, stream, true);
    c.ebx = 1, c.esi = 2, c.edi = 3, c.ebp = 4;
    const uint32_t esp = c.esp;
    mix_frames(10);
    ASSERT_EQ(callback_calls, 1u);
    EXPECT_EQ(callback_args[0], stream);
    EXPECT_EQ(callback_args[1], MOM_DONE);
    EXPECT_EQ(callback_args[2], 0x55u);
    EXPECT_EQ(callback_args[3], HEADER);
    EXPECT_EQ(callback_args[4], 0u);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 1u);
    EXPECT_EQ(c.esi, 2u);
    EXPECT_EQ(c.edi, 3u);
    EXPECT_EQ(c.ebp, 4u);
}

TEST_F(MidiStreamTest, NoCallbackStillFinishesHeaders) {
    uint32_t stream = open(0, CALLBACK_ROUTINE);
    write_header(HEADER, EVENTS, {{0, short_event(0x90, 60, 1)}});
    queue_midi_header(c, stream, HEADER);
    set_midi_stream_playing(c, stream, true);
    mix_frames(10);
    EXPECT_EQ(load_u32(c, HEADER + 16) & 5, 1u);
    EXPECT_TRUE(c.host->message_queue.empty());
    EXPECT_EQ(callback_calls, 0u);
}

TEST_F(MidiStreamTest, PausedStreamRendersButDoesNotAdvance) {
    uint32_t stream = open();
    write_header(HEADER, EVENTS, {{10, short_event(0x90, 60, 1)}});
    queue_midi_header(c, stream, HEADER);
    mix_frames(5000);
    EXPECT_TRUE(messages().empty());
    EXPECT_FLOAT_EQ(captured()[2 * 4999], 0.1f * 1.5f);  // releasing notes are still heard
    set_midi_stream_playing(c, stream, true);
    mix_frames(5000);
    EXPECT_EQ(messages(), (std::vector<SynthCall>{{5000 + 2297, "90 0 60 1"}}));
}

TEST_F(MidiStreamTest, HeaderFlagsAndWrongHandles) {
    uint32_t stream = open();
    store_u32(c, HEADER + 16, 0x3);  // done and prepared
    EXPECT_EQ(queue_midi_header(c, stream + 4, HEADER), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(load_u32(c, HEADER + 16), 0x2u | 0x4u | 0x8u);
    EXPECT_EQ(set_midi_stream_playing(c, stream + 4, true), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(stop_midi_stream(c, stream + 4, false), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(close_midi_stream(c, stream + 4), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midi_stream_property(c, stream + 4, PROPERTY, 1), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(open_midi_stream(c, HANDLE_OUT, 0, 0, 0), MMSYSERR_ALLOCATED);
}

TEST_F(MidiStreamTest, CloseIsRefusedWhileHeadersAreQueued) {
    uint32_t stream = open();
    write_header(HEADER, EVENTS, {{100000, short_event(0x90, 60, 1)}});
    queue_midi_header(c, stream, HEADER);
    set_midi_stream_playing(c, stream, true);
    EXPECT_EQ(close_midi_stream(c, stream), MIDIERR_STILLPLAYING);
    EXPECT_TRUE(audio().midi_stream->playing);
    stop_midi_stream(c, stream, false);
    EXPECT_EQ(close_midi_stream(c, stream), 0u);
    EXPECT_FALSE(audio().midi_stream);
    EXPECT_EQ(log.back().what, "reset");
    EXPECT_EQ(open(), 0x108u);  // a new stream gets a new handle
}

TEST_F(MidiStreamTest, StopAndResetDeliverDoneAtOnce) {
    uint32_t stream = open(CALLBACK_WINDOW, 0x1234);
    write_header(HEADER, EVENTS, {{100000, short_event(0x90, 60, 1)}});
    write_header(HEADER + 64, EVENTS + 64, {{0, short_event(0x90, 61, 1)}});
    queue_midi_header(c, stream, HEADER);
    queue_midi_header(c, stream, HEADER + 64);
    set_midi_stream_playing(c, stream, true);
    mix_frames(100);
    log.clear();
    EXPECT_EQ(stop_midi_stream(c, stream, true), 0u);
    ASSERT_EQ(c.host->message_queue.size(), 2u);
    EXPECT_EQ(c.host->message_queue[0].lparam, HEADER);
    EXPECT_EQ(c.host->message_queue[1].lparam, HEADER + 64);
    EXPECT_EQ(load_u32(c, HEADER + 16) & 5, 1u);
    EXPECT_EQ(log.front().what, "cut");
    EXPECT_EQ(log.size(), 17u);  // and every channel's controllers
    EXPECT_EQ(log.back().what, "controllers 15");
    EXPECT_FALSE(audio().midi_stream->playing);
    EXPECT_TRUE(audio().midi_stream->queue.empty());
}

TEST_F(MidiStreamTest, Properties) {
    uint32_t stream = open();
    EXPECT_EQ(midi_stream_property(c, stream, PROPERTY, 2), 0u);  // get the tempo
    EXPECT_EQ(load_u32(c, PROPERTY + 4), 500000u);
    store_u32(c, PROPERTY + 4, 0);
    EXPECT_EQ(midi_stream_property(c, stream, PROPERTY, 0x80000001u), 0u);  // set time division 0
    EXPECT_EQ(audio().midi_stream->time_division, 1u);
    store_u32(c, PROPERTY + 4, 0xAAAA);
    EXPECT_EQ(midi_stream_property(c, stream, PROPERTY, 0x80000000u), 0u);  // neither: nothing
    EXPECT_EQ(audio().midi_stream->time_division, 1u);
    EXPECT_EQ(audio().midi_stream->tempo, 500000u);
}

TEST_F(MidiStreamTest, OutVolumeScalesTheStream) {
    open();
    audio().midi_out_volume = std::pair{0.5f, 0.25f};
    mix_frames(4);
    EXPECT_FLOAT_EQ(captured()[0], 0.1f * 1.5f * 0.5f);
    EXPECT_FLOAT_EQ(captured()[1], 0.1f * 1.5f * 0.25f);
    EXPECT_FLOAT_EQ(audio().music_peak, 0.075f);
}

TEST_F(MidiStreamTest, SequenceWaitsWhileAStreamIsOpen) {
    MusicSequence s;
    s.events = {{0, true, 0x90, 60, 100, 10}};
    s.total_ticks = 10;
    audio().sequence = s;
    sequence_restart(c);
    open();
    mix_frames(1000);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(audio().sequence->position, 0.0);
}

}  // namespace

namespace {

// This program is built without the bank object, as a build without a bank
// would be: the stream goes on in time and still reports its headers.
TEST_F(MidiStreamTest, WithoutABankTheStreamStillAdvances) {
    audio().synth.reset();
    testing::internal::CaptureStdout();
    uint32_t stream = open(CALLBACK_WINDOW, 0x1234);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "the MIDI sound bank can't be read: this build has no built-in bank\n");
    EXPECT_FALSE(audio().synth);
    write_header(HEADER, EVENTS, {{96, short_event(0x90, 60, 1)}});
    queue_midi_header(c, stream, HEADER);
    set_midi_stream_playing(c, stream, true);
    mix_frames(22049);
    EXPECT_TRUE(c.host->message_queue.empty());
    mix_frames(2);  // the event falls on frame 22,050 however the blocks were cut
    ASSERT_EQ(c.host->message_queue.size(), 1u);
    EXPECT_EQ(c.host->message_queue[0].message, MOM_DONE);
    EXPECT_FLOAT_EQ(audio().music_peak, 0.0f);
}

}  // namespace

// Reading XMIDI images written out byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/guest_context.h"
#include "host/mod/host.h"
#include "host/xmidi/xmidi.h"
#include "sys/guest_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// An IFF chunk: id, big-endian length, body, and a pad byte after an odd body.
Bytes chunk(const char* id, const Bytes& body) {
    Bytes out = text(id) + be32(static_cast<uint32_t>(body.size())) + body;
    if (body.size() & 1) out.push_back(0);
    return out;
}
// The usual song file: FORM "XMID" holding the sequences' EVNT chunks.
Bytes song(const std::vector<Bytes>& events) {
    Bytes body = text("XMID");
    for (const Bytes& e : events) body = body + chunk("EVNT", e);
    return chunk("FORM", body);
}

XmidiEvent note(uint32_t t, uint8_t status, uint8_t key, uint8_t velocity, uint32_t duration) {
    return {t, true, status, key, velocity, duration};
}
XmidiEvent message(uint32_t t, uint8_t status, uint8_t a, uint8_t b = 0) { return {t, false, status, a, b, 0}; }

TEST(XmidiReader, EventsWithIntervalsAndDurations) {
    Bytes events = {
        0xC0, 0x05,              // program 5 on channel 0, at 0
        0x10,                    // 16 ticks
        0x91, 0x3C, 0x64, 0x81, 0x00,  // note 60, velocity 100, 128 ticks, channel 1
        0x7F, 0x7F,              // 254 more ticks: 270
        0xB2, 0x07, 0xD0,        // channel 2 volume, data byte with its top bit set
        0xE0, 0x00, 0x40,        // pitch bend centre
        0xF0, 0x03, 1, 2, 3,     // system exclusive, skipped
        0xFF, 0x01, 0x02, 'h', 'i',  // a text meta event, skipped
        0xFF, 0x2F, 0x00,        // end of the song
        0x90, 0x40, 0x40, 0x10,  // never read
    };
    auto s = read_xmidi(song({events}), 0);
    ASSERT_TRUE(s);
    std::vector<XmidiEvent> want = {message(0, 0xC0, 5), note(16, 0x91, 60, 100, 128), message(270, 0xB2, 7, 0x50),
                                    message(270, 0xE0, 0, 0x40)};
    EXPECT_EQ(s->events, want);
    EXPECT_EQ(s->total_ticks, 270u);
}

TEST(XmidiReader, SongEndsWithItsLastNote) {
    // A note of 0x7F ticks at 2, and no end mark: the data's end ends it.
    auto s = read_xmidi(song({{0x02, 0x90, 0x3C, 0x40, 0x7F}}), 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->total_ticks, 2u + 0x7F);
}

TEST(XmidiReader, FormatControllersAreDropped) {
    auto s = read_xmidi(song({{0xB0, 109, 1, 0xB0, 110, 1, 0xB0, 116, 1, 0xB0, 120, 1, 0xB0, 121, 1}}), 0);
    ASSERT_TRUE(s);
    std::vector<XmidiEvent> want = {message(0, 0xB0, 109, 1), message(0, 0xB0, 121, 1)};
    EXPECT_EQ(s->events, want);
}

TEST(XmidiReader, SequencesAreCountedInFileOrder) {
    Bytes image = song({{0xC0, 1}, {0xC0, 2}});
    EXPECT_EQ(read_xmidi(image, 0)->events.front().data1, 1);
    EXPECT_EQ(read_xmidi(image, 1)->events.front().data1, 2);
    EXPECT_FALSE(read_xmidi(image, 2));
}

TEST(XmidiReader, DirectoryFollowedBySequences) {
    // FORM "XDIR" with an INFO chunk (sequence count 1), then CAT "XMID"
    // holding the song's FORM: both top-level containers are read.
    Bytes image = chunk("FORM", text("XDIR") + chunk("INFO", {1, 0})) +
                  chunk("CAT ", text("XMID") + chunk("FORM", text("XMID") + chunk("EVNT", {0xC0, 7})));
    auto s = read_xmidi(image, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->events.front().data1, 7);
}

TEST(XmidiReader, OddChunksArePadded) {
    // An odd-length TIMB chunk and its pad byte come before the events.
    Bytes image = chunk("FORM", text("XMID") + chunk("TIMB", {1, 2, 3}) + chunk("EVNT", {0xC0, 9}));
    auto s = read_xmidi(image, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->events.front().data1, 9);
}

TEST(XmidiReader, ChunkLongerThanItsContainerIsCut) {
    // EVNT claims 1000 bytes, but its FORM ends after three.
    Bytes image = text("FORM") + be32(4 + 8 + 3) + text("XMID") + text("EVNT") + be32(1000) + Bytes{0x05, 0xC0, 3};
    auto s = read_xmidi(image, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->events, (std::vector<XmidiEvent>{message(5, 0xC0, 3)}));
}

TEST(XmidiReader, UnreadableImages) {
    struct Case {
        std::string name;
        Bytes image;
    } cases[] = {
        {"not IFF", chunk("RIFF", text("XMID") + chunk("EVNT", {0xC0, 1}))},
        {"too short", {'F', 'O', 'R'}},
        {"FORM above 4 MiB", text("FORM") + be32(0x400001) + text("XMID")},
        {"second container above 4 MiB", chunk("FORM", text("XDIR")) + text("CAT ") + be32(0x400002)},
        {"unknown status", song({{0xF1, 0}})},
        {"note cut off", song({{0x90, 0x3C, 0x40}})},
        {"duration of five bytes", song({{0x90, 0x3C, 0x40, 0x81, 0x81, 0x81, 0x81, 0x00}})},
        {"exclusive longer than the data", song({{0xF0, 0x10, 1}})},
        // 0x8200 intervals of 0x7F ticks, then one event past 0x400000.
        {"time beyond 0x400000", song({Bytes(0x8200, 0x7F) + Bytes{0xC0, 0}})},
    };
    for (const Case& c : cases) EXPECT_FALSE(read_xmidi(c.image, 0)) << c.name;
}

TEST(XmidiReader, DeepNestingEnds) {
    // 200,000 FORMs inside each other around one EVNT: the walk must neither
    // run out of stack nor take long.
    constexpr int depth = 200000;
    Bytes inner = chunk("EVNT", {0xC0, 4});
    std::vector<uint32_t> lengths(depth);
    uint32_t inside = static_cast<uint32_t>(inner.size());
    for (int i = depth - 1; i >= 0; --i) {
        lengths[i] = 4 + inside;  // the form type and what it holds
        inside = 8 + lengths[i];
    }
    Bytes image;
    image.reserve(inside);
    for (int i = 0; i < depth; ++i) image = std::move(image) + text("FORM") + be32(lengths[i]) + text("XMID");
    image = std::move(image) + inner;
    auto s = read_xmidi(image, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->events.front().data1, 4);
}

TEST(XmidiReader, ImageAtTheTopOfGuestMemory) {
    GuestContext c;
    c.mem = clear_guest_memory();
    c.host.reset(new Host("."));
    // A FORM that claims 4 MiB 16 bytes below 4 GiB: only those 16 bytes
    // are there to read.
    Bytes image = text("FORM") + be32(0x400000) + text("XMID") + text("EVNT");
    std::memcpy(guest_ptr(c, 0xFFFFFFF0u), image.data(), image.size());
    EXPECT_FALSE(xmidi_sequence(c, 0xFFFFFFF0u, 0));
    // The same song lower down is read from guest memory.
    Bytes whole = song({{0xC0, 6}});
    std::memcpy(guest_ptr(c, 0x100000), whole.data(), whole.size());
    auto s = xmidi_sequence(c, 0x100000, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->events.front().data1, 6);
}

}  // namespace

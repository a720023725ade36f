// DirectSound objects as a program reaches them: through "dsound.dll" and
// the vtables, with the buffers played by the mixer.
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "host/audio/sound_fixture.h"
#include "host/mod/guest_strings.h"
#include "host/mod/heap.h"

namespace {

// These are fixed scratch areas in guest memory, 0x10000 bytes apart so that their records can't
// overlap. OUT receives the DirectSound object, OUT + 4 the latest buffer, and OUT + 8 the second
// object of the last test.
constexpr uint32_t OUT = 0x00300000;     // where the objects' addresses are written
constexpr uint32_t DESC = 0x00310000;    // DSBUFFERDESC
constexpr uint32_t FORMAT = 0x00320000;  // WAVEFORMATEX
constexpr uint32_t VALUES = 0x00330000;  // what the Get methods write

// IDirectSound and IDirectSoundBuffer slots.
constexpr uint32_t ADD_REF = 0x04, RELEASE = 0x08, CREATE_SOUND_BUFFER = 0x0C, SET_COOPERATIVE_LEVEL = 0x18;
// The offsets count bytes from the start of the vtable, four to a slot: PLAY at 0x30 is slot 12.
constexpr uint32_t GET_CURRENT_POSITION = 0x10, GET_VOLUME = 0x18, GET_PAN = 0x1C, GET_FREQUENCY = 0x20;
constexpr uint32_t GET_STATUS = 0x24, LOCK = 0x2C, PLAY = 0x30, SET_CURRENT_POSITION = 0x34, SET_VOLUME = 0x3C;
constexpr uint32_t SET_PAN = 0x40, SET_FREQUENCY = 0x44, STOP = 0x48, UNLOCK = 0x4C, RESTORE = 0x50;

// Both are bit 0, but of different words: PRIMARY goes into the descriptor's flags, LOOPING into
// the third argument of Play.
constexpr uint32_t PRIMARY = 1, LOOPING = 1;

// Holds just the fields the tests vary. The average byte rate at +8 and the block alignment at +12
// of the guest record are never written, so no expectation may depend on them.
struct Format {
    uint16_t channels, bits;
    uint32_t rate;
};

// Each test starts with a DirectSound object already made through the import. buffer() then makes
// sound buffers from it, and the address it returns serves both as the object for call_method and
// as the key of the channel in audio().channels, so a test can compare what the methods answer
// with the mixer's own state.
class DirectSoundTest : public SoundTest {
protected:
    DirectSoundTest() {
        // This runs before SetUp, and a constructor can't hold an ASSERT, so a failure here is
        // recorded but the test goes on.
        EXPECT_EQ(call("dsound.dll", "DirectSoundCreate", {0, OUT, 0}), 0u);
        sound = load_u32(c, OUT);
    }

    // A buffer of `bytes`; without a format the default one.
    uint32_t buffer(uint32_t bytes, std::optional<Format> format, uint32_t flags = 0) {
        // 20 bytes is the short form of the descriptor, five 32-bit words ending with the format
        // pointer at +16.
        store_u32(c, DESC, 20);
        store_u32(c, DESC + 4, flags);
        store_u32(c, DESC + 8, bytes);
        // FORMAT may still hold the record of an earlier call, so the null pointer alone is what
        // selects the default format.
        store_u32(c, DESC + 16, format ? FORMAT : 0);
        if (format) {
            // Tag 1 is plain PCM.
            store_u16(c, FORMAT, 1);
            store_u16(c, FORMAT + 2, format->channels);
            store_u32(c, FORMAT + 4, format->rate);
            store_u16(c, FORMAT + 14, format->bits);
        }
        // Every call overwrites OUT + 4, so a test with several buffers must keep the returned
        // addresses.
        EXPECT_EQ(call_method(sound, CREATE_SOUND_BUFFER, {DESC, OUT + 4, 0}), 0u);
        return load_u32(c, OUT + 4);
    }

    // What a Get method writes.
    uint32_t get(uint32_t object, uint32_t offset) {
        // The marker shows up as the result if the method returns 0 without writing its value.
        store_u32(c, VALUES, 0xDDDDDDDD);
        EXPECT_EQ(call_method(object, offset, {VALUES}), 0u);
        return load_u32(c, VALUES);
    }

    // The play cursor (the write cursor is the same).
    uint32_t position(uint32_t object) {
        // This can't go through get(), since the method takes two pointers. The null one leaves
        // out the write cursor.
        store_u32(c, VALUES, 0xDDDDDDDD);
        EXPECT_EQ(call_method(object, GET_CURRENT_POSITION, {VALUES, 0}), 0u);
        return load_u32(c, VALUES);
    }

    uint32_t sound = 0;
};

// Silence depends on the sample size: 8-bit samples are unsigned with their middle at 0x80, 16-bit
// samples are signed with theirs at 0.
TEST_F(DirectSoundTest, BuffersStartSilentInTheirFormat) {
    struct Case {
        std::optional<Format> format;
        uint8_t fill;
        uint32_t channels, bits, rate;
    } cases[] = {
        {Format{1, 8, 11025}, 0x80, 1, 8, 11025},
        {Format{2, 16, 44100}, 0x00, 2, 16, 44100},
        {std::nullopt, 0x00, 2, 16, 22050},  // the default format
        {Format{0, 0, 0}, 0x00, 0, 0, 0},    // taken as given
    };
    for (const Case& k : cases) {
        // Heap blocks are reused uncleared: dirty one of the size first.
        uint32_t dirty = guest_alloc(c, 100);
        // 0x55 is neither of the two silence values, so a byte left unfilled in a reused block
        // fails the loop below.
        guest_memset(c, dirty, 100, 0x55);
        guest_free(c, dirty);
        const uint32_t b = buffer(100, k.format);
        const SoundChannel& ch = audio().channels.at(b);
        EXPECT_NE(ch.address, 0u);
        for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(load_u8(c, ch.address + i), k.fill) << i;
        EXPECT_EQ(ch.length, 100u);
        EXPECT_EQ(ch.channel_count, k.channels);
        EXPECT_EQ(ch.bits, k.bits);
        EXPECT_EQ(ch.frequency, k.rate);
        EXPECT_EQ(ch.ref_count, 1u);
        EXPECT_FALSE(ch.playing);
        EXPECT_EQ(get(b, GET_FREQUENCY), k.rate);
        EXPECT_EQ(get(b, GET_STATUS), 0u);
    }
}

// With 10000 bytes, a lock of 1000 at 9500 has 500 left before the end and takes the other 500
// from the start. A lock at 12000 begins at 12000 % 10000 = 2000.
TEST_F(DirectSoundTest, LockSplitsAtTheEnd) {
    const uint32_t b = buffer(10000, Format{1, 8, 22050});
    const uint32_t data = audio().channels.at(b).address;
    struct Case {
        uint32_t offset, bytes;
        uint32_t first_offset, first, second_address, second;
    } cases[] = {
        {9500, 1000, 9500, 500, data, 500},  // wraps to the start
        {0, 20000, 0, 10000, 0, 0},          // no more than the buffer
        {9000, 1000, 9000, 1000, 0, 0},      // ends exactly at the end
        {12000, 100, 2000, 100, 0, 0},       // the offset taken modulo the length
        {5000, 10000, 5000, 5000, data, 5000},
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        // With all four outputs marked, a zero second part is known to have been written, not just
        // left alone.
        for (uint32_t i = 0; i < 4; ++i) store_u32(c, VALUES + 4 * i, 0xDDDDDDDD);
        EXPECT_EQ(call_method(b, LOCK, {k.offset, k.bytes, VALUES, VALUES + 4, VALUES + 8, VALUES + 12, 0}), 0u);
        EXPECT_EQ(load_u32(c, VALUES), data + k.first_offset) << k.offset << "+" << k.bytes;
        EXPECT_EQ(load_u32(c, VALUES + 4), k.first) << k.offset << "+" << k.bytes;
        EXPECT_EQ(load_u32(c, VALUES + 8), k.second_address) << k.offset << "+" << k.bytes;
        EXPECT_EQ(load_u32(c, VALUES + 12), k.second) << k.offset << "+" << k.bytes;
        EXPECT_EQ(call_method(b, UNLOCK, {VALUES, k.first, 0, k.second}), 0u);
    }
    // Without the second part's pointers only the first part is written.
    store_u32(c, 0, 0xEEEEEEEE);
    // Guest address 0 can be written here, so the marker stored there would reveal a write through
    // the null pointers.
    EXPECT_EQ(call_method(b, LOCK, {9500, 1000, VALUES, VALUES + 4, 0, 0, 0}), 0u);
    EXPECT_EQ(load_u32(c, 0), 0xEEEEEEEEu);

    // An empty buffer locks nothing.
    const LockParts empty = lock_parts(0, 7, 7);
    // A length of 0 can't be used for the modulo on the offset, so this case needs an answer of
    // its own.
    EXPECT_EQ(empty.offset, 0u);
    EXPECT_EQ(empty.first + empty.second, 0u);
    EXPECT_FALSE(empty.wraps);
}

TEST_F(DirectSoundTest, ReleasedBufferIsAFreshEmptyChannel) {
    const uint32_t b = buffer(1000, Format{1, 16, 44100});
    EXPECT_EQ(call_method(b, ADD_REF, {}), 2u);
    EXPECT_EQ(call_method(b, PLAY, {0, 0, LOOPING}), 0u);
    EXPECT_EQ(call_method(b, RELEASE, {}), 1u);
    // The status is a set of bits: 1 for playing plus 4 for looping.
    EXPECT_EQ(get(b, GET_STATUS), 5u);  // still playing, looping
    EXPECT_EQ(call_method(b, RELEASE, {}), 0u);
    // This must come before the next Get call, which makes a channel for the address again.
    EXPECT_EQ(audio().channels.count(b), 0u);
    // The object still answers, for a new zeroed channel.
    EXPECT_EQ(get(b, GET_STATUS), 0u);
    EXPECT_EQ(get(b, GET_FREQUENCY), 0u);
    EXPECT_EQ(audio().channels.at(b).address, 0u);
    // Released again at count 0 the channel goes and the count stays 0.
    EXPECT_EQ(call_method(b, RELEASE, {}), 0u);
    EXPECT_EQ(audio().channels.count(b), 0u);
}

TEST_F(DirectSoundTest, SettersAndTheirGetters) {
    const uint32_t b = buffer(1000, Format{1, 16, 22050});
    EXPECT_EQ(call_method(b, SET_FREQUENCY, {0}), 0u);
    EXPECT_EQ(get(b, GET_FREQUENCY), 22050u);  // 0 changes nothing
    EXPECT_EQ(call_method(b, SET_FREQUENCY, {44100}), 0u);
    EXPECT_EQ(get(b, GET_FREQUENCY), 44100u);
    struct Case {
        // The values go past DirectSound's documented ranges, -10000 to 0 for volume and -10000 to
        // 10000 for pan. The casts to and from the unsigned guest words keep the bits, so negative
        // values survive the round trip.
        int32_t volume, pan;
    } cases[] = {{-600, -10000}, {0, 0}, {500, 10000}, {-20000, 123}, {INT32_MIN, INT32_MAX}};
    for (const Case& k : cases) {
        EXPECT_EQ(call_method(b, SET_VOLUME, {static_cast<uint32_t>(k.volume)}), 0u);
        EXPECT_EQ(call_method(b, SET_PAN, {static_cast<uint32_t>(k.pan)}), 0u);
        // Stored without a range check, so read back as set.
        EXPECT_EQ(static_cast<int32_t>(get(b, GET_VOLUME)), k.volume);
        EXPECT_EQ(static_cast<int32_t>(get(b, GET_PAN)), k.pan);
    }
    EXPECT_EQ(call_method(b, PLAY, {0, 0, 0}), 0u);
    EXPECT_EQ(get(b, GET_STATUS), 1u);
    // The position is in bytes. Nothing is mixed before it is read back, so it must still be
    // exactly 600.
    EXPECT_EQ(call_method(b, SET_CURRENT_POSITION, {600}), 0u);
    EXPECT_EQ(call_method(b, STOP, {}), 0u);
    EXPECT_EQ(get(b, GET_STATUS), 0u);
    EXPECT_EQ(position(b), 600u);  // Stop keeps the position
    EXPECT_EQ(call_method(b, RESTORE, {}), 0u);
}

TEST_F(DirectSoundTest, CursorsFollowTheMix) {
    // One second of 16-bit mono at the mixer's own rate: 1000 mixed frames move the cursor 1000 *
    // 2 = 2000 bytes, far from the wrap at 88200.
    const uint32_t b = buffer(44100 * 2, Format{1, 16, 44100});
    EXPECT_EQ(call_method(b, PLAY, {0, 0, LOOPING}), 0u);
    mix_frames(1000);
    store_u32(c, VALUES, 0);
    store_u32(c, VALUES + 4, 0);
    EXPECT_EQ(call_method(b, GET_CURRENT_POSITION, {VALUES, VALUES + 4}), 0u);
    EXPECT_EQ(load_u32(c, VALUES), 2000u);
    EXPECT_EQ(load_u32(c, VALUES + 4), 2000u);
    store_u32(c, 0, 0xEEEEEEEE);
    EXPECT_EQ(call_method(b, GET_CURRENT_POSITION, {0, 0}), 0u);  // null cursors aren't written
    EXPECT_EQ(load_u32(c, 0), 0xEEEEEEEEu);
}

TEST_F(DirectSoundTest, PrimaryBufferIsNeverMixed) {
    const uint32_t primary = buffer(4096, std::nullopt, PRIMARY);
    EXPECT_EQ(audio().channels.at(primary).address, 0u);
    EXPECT_EQ(call_method(primary, PLAY, {0, 0, LOOPING}), 0u);
    EXPECT_EQ(get(primary, GET_STATUS), 5u);
    // An ordinary buffer in the default format would advance 1000 frames of 4 bytes here, to 4000
    // of its 4096 bytes, so a position of 0 can't be the result of a wrap.
    mix_frames(2000);
    EXPECT_EQ(position(primary), 0u);
    EXPECT_EQ(audio().sound_peak, 0.0f);
    for (float v : captured()) ASSERT_EQ(v, 0.0f);
}

TEST_F(DirectSoundTest, VolumeAboveZeroDoesNotAmplify) {
    // Two buffers of constant half-scale samples: one at +5000, one at -600.
    const uint32_t loud = buffer(2000, Format{1, 16, 44100});
    const uint32_t quiet = buffer(2000, Format{1, 16, 44100});
    for (uint32_t b : {loud, quiet})
        for (uint32_t i = 0; i < 1000; ++i) store_u16(c, audio().channels.at(b).address + 2 * i, 0x4000);
    EXPECT_EQ(call_method(loud, SET_VOLUME, {5000}), 0u);
    EXPECT_EQ(call_method(quiet, SET_VOLUME, {static_cast<uint32_t>(-600)}), 0u);
    EXPECT_EQ(call_method(loud, PLAY, {0, 0, LOOPING}), 0u);
    EXPECT_EQ(call_method(quiet, PLAY, {0, 0, LOOPING}), 0u);
    mix_frames(100);
    // 0x4000 is 0.5 of full scale. Volume counts hundredths of a decibel, so -600 scales by
    // 10^-0.3, about 0.501, and the sum is about 0.751. Applied as a gain, +5000 would multiply by
    // about 316.
    const float wanted = 0.5f + 0.5f * static_cast<float>(std::pow(10.0, -600 / 2000.0));
    EXPECT_NEAR(captured().at(100), wanted, 1e-5);  // not clipped at 1
    // The limit applies in the mix only; the stored volume stays as set.
    EXPECT_EQ(static_cast<int32_t>(get(loud, GET_VOLUME)), 5000);
}

TEST_F(DirectSoundTest, ObjectsShareTheVtablesBuiltOnce) {
    const uint32_t vtable = audio().sound_vtable, buffer_vtable = audio().sound_buffer_vtable;
    ASSERT_NE(vtable, 0u);
    // The methods' vtable entries refer to slots in c.imports, so building a vtable again would
    // make this count grow.
    const std::size_t slots = c.imports.size();
    EXPECT_EQ(call("dsound.dll", "DirectSoundCreate", {0, OUT + 8, 0}), 0u);
    const uint32_t second = load_u32(c, OUT + 8);
    EXPECT_NE(second, sound);
    EXPECT_EQ(load_u32(c, second), vtable);
    EXPECT_EQ(audio().sound_vtable, vtable);
    EXPECT_EQ(audio().sound_buffer_vtable, buffer_vtable);
    EXPECT_EQ(c.imports.size(), slots);  // no new slots

    // The DirectSound object answers 1 and 0 here, where a new buffer answers 2 and 1. It must go
    // on working after the 0, as the calls below still use it.
    EXPECT_EQ(call_method(sound, ADD_REF, {}), 1u);
    EXPECT_EQ(call_method(sound, RELEASE, {}), 0u);
    EXPECT_EQ(call_method(sound, SET_COOPERATIVE_LEVEL, {0x1234, 2}), 0u);
    const uint32_t b = buffer(16, std::nullopt);
    EXPECT_EQ(load_u32(c, b), buffer_vtable);
    // The slots without a method name themselves in the missing-function message.
    for (uint32_t offset : {0x00u, 0x0Cu, 0x14u, 0x28u, 0x38u}) {
        EXPECT_EQ(method(b, offset), nullptr) << offset;
        // A vtable entry is IMPORT_SLOT_BASE plus an index into c.imports, so the subtraction
        // gives the slot whose name is checked.
        const uint32_t slot = load_u32(c, buffer_vtable + offset) - IMPORT_SLOT_BASE;
        EXPECT_EQ(c.imports[slot].name, fmt::format("IDirectSoundBuffer method {:#x}", offset));
    }
    EXPECT_EQ(method(sound, 0x10), nullptr);
    EXPECT_EQ(resolve_import("dsound.dll", "DirectSoundCreate8"), nullptr);
}

}  // namespace

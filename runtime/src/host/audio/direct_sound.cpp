// DirectSound for a Windows guest: one IDirectSound object kind and sound
// buffers whose data lies in the guest heap, each buffer's play state being
// the sample channel keyed by its object's address.  The guest writes the
// data in place through Lock; the mixer plays it from there.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/mod/guest_strings.h"
#include "host/mod/heap.h"
#include "host/mod/host.h"
#include "host/mod/imports.h"

namespace {

constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 1;
constexpr uint32_t DSBPLAY_LOOPING = 1;
constexpr uint32_t DSBSTATUS_PLAYING = 1, DSBSTATUS_LOOPING = 4;
constexpr uint32_t DS_OK = 0;

// DSBUFFERDESC and WAVEFORMATEX fields the buffers read.
constexpr uint32_t DESC_FLAGS = 4, DESC_BUFFER_BYTES = 8, DESC_FORMAT = 16;
constexpr uint32_t FORMAT_CHANNELS = 2, FORMAT_RATE = 4, FORMAT_BITS = 14;

// The buffer's channel; one that was released (or never made) starts again
// zeroed.
SoundChannel& buffer_channel(GuestContext& c, uint32_t object) { return c.host->audio->channels[object]; }

int32_t saturated_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

uint32_t saturated_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

// IDirectSound.

void sound_add_ref(GuestContext& c) { hle_return(c, 1, 1); }
void sound_release(GuestContext& c) { hle_return(c, 0, 1); }
void sound_set_cooperative_level(GuestContext& c) { hle_return(c, DS_OK, 3); }

void sound_create_sound_buffer(GuestContext& c) {
    const uint32_t desc = stack_arg(c, 2), out = stack_arg(c, 3);
    AudioState& a = *c.host->audio;
    const uint32_t object = new_guest_object(c, a.sound_buffer_vtable);

    const uint32_t flags = load_u32(c, desc + DESC_FLAGS);
    const uint32_t bytes = load_u32(c, desc + DESC_BUFFER_BYTES);
    const uint32_t format = load_u32(c, desc + DESC_FORMAT);
    uint32_t channels = 2, bits = 16, rate = 22050;
    if (format != 0) {
        channels = load_u16(c, format + FORMAT_CHANNELS);
        bits = load_u16(c, format + FORMAT_BITS);
        rate = load_u32(c, format + FORMAT_RATE);
    }

    uint32_t data = 0;
    if ((flags & DSBCAPS_PRIMARYBUFFER) == 0) {
        data = guest_alloc(c, std::max<uint32_t>(bytes, 1));
        guest_memset(c, data, bytes, bits == 8 ? 0x80 : 0);  // silence
    }

    SoundChannel ch;
    ch.frequency = rate;
    ch.address = data;
    ch.length = bytes;
    ch.channel_count = channels;
    ch.bits = bits;
    ch.ref_count = 1;
    a.channels[object] = ch;

    store_u32(c, out, object);
    hle_return(c, DS_OK, 4);
}

// IDirectSoundBuffer.

void buffer_add_ref(GuestContext& c) {
    SoundChannel& ch = buffer_channel(c, stack_arg(c, 1));
    hle_return(c, ++ch.ref_count, 1);
}

void buffer_release(GuestContext& c) {
    const uint32_t object = stack_arg(c, 1);
    SoundChannel& ch = buffer_channel(c, object);
    const uint32_t was = ch.ref_count;
    ch.ref_count = was > 0 ? was - 1 : 0;
    const uint32_t now = ch.ref_count;
    // The data block and the object stay: the guest may still hold pointers into them.
    if (was <= 1) c.host->audio->channels.erase(object);
    hle_return(c, now, 1);
}

void buffer_get_current_position(GuestContext& c) {
    const SoundChannel& ch = buffer_channel(c, stack_arg(c, 1));
    const uint32_t play = stack_arg(c, 2), write = stack_arg(c, 3);
    // One cursor for both: a program streaming into a looping buffer writes behind it.
    const uint32_t position = saturated_u32(std::trunc(ch.position));
    if (play != 0) store_u32(c, play, position);
    if (write != 0) store_u32(c, write, position);
    hle_return(c, DS_OK, 3);
}

void buffer_get_volume(GuestContext& c) {
    const SoundChannel& ch = buffer_channel(c, stack_arg(c, 1));
    store_u32(c, stack_arg(c, 2), static_cast<uint32_t>(saturated_i32(ch.volume)));
    hle_return(c, DS_OK, 2);
}

void buffer_get_pan(GuestContext& c) {
    const SoundChannel& ch = buffer_channel(c, stack_arg(c, 1));
    store_u32(c, stack_arg(c, 2), static_cast<uint32_t>(saturated_i32(ch.pan)));
    hle_return(c, DS_OK, 2);
}

void buffer_get_frequency(GuestContext& c) {
    const SoundChannel& ch = buffer_channel(c, stack_arg(c, 1));
    store_u32(c, stack_arg(c, 2), saturated_u32(std::trunc(ch.frequency)));
    hle_return(c, DS_OK, 2);
}

void buffer_get_status(GuestContext& c) {
    const SoundChannel& ch = buffer_channel(c, stack_arg(c, 1));
    const uint32_t status = ch.playing ? DSBSTATUS_PLAYING | (ch.looping ? DSBSTATUS_LOOPING : 0) : 0;
    store_u32(c, stack_arg(c, 2), status);
    hle_return(c, DS_OK, 2);
}

void buffer_lock(GuestContext& c) {
    const SoundChannel& ch = buffer_channel(c, stack_arg(c, 1));
    const uint32_t offset_in = stack_arg(c, 2), bytes_in = stack_arg(c, 3);
    const uint32_t ptr1 = stack_arg(c, 4), bytes1 = stack_arg(c, 5);
    const uint32_t ptr2 = stack_arg(c, 6), bytes2 = stack_arg(c, 7);
    // The flags (from the write cursor, the entire buffer) change nothing.
    const LockParts parts = lock_parts(ch.length, offset_in, bytes_in);
    store_u32(c, ptr1, ch.address + parts.offset);
    store_u32(c, bytes1, parts.first);
    if (ptr2 != 0) store_u32(c, ptr2, parts.wraps ? ch.address : 0);
    if (bytes2 != 0) store_u32(c, bytes2, parts.second);
    hle_return(c, DS_OK, 8);
}

void buffer_play(GuestContext& c) {
    SoundChannel& ch = buffer_channel(c, stack_arg(c, 1));
    ch.playing = true;
    ch.looping = (stack_arg(c, 4) & DSBPLAY_LOOPING) != 0;
    hle_return(c, DS_OK, 4);
}

void buffer_set_current_position(GuestContext& c) {
    buffer_channel(c, stack_arg(c, 1)).position = stack_arg(c, 2);
    hle_return(c, DS_OK, 2);
}

// Volume and pan are stored as given; the mixer never lets a volume above 0
// amplify.
void buffer_set_volume(GuestContext& c) {
    buffer_channel(c, stack_arg(c, 1)).volume = static_cast<int32_t>(stack_arg(c, 2));
    hle_return(c, DS_OK, 2);
}

void buffer_set_pan(GuestContext& c) {
    buffer_channel(c, stack_arg(c, 1)).pan = static_cast<int32_t>(stack_arg(c, 2));
    hle_return(c, DS_OK, 2);
}

void buffer_set_frequency(GuestContext& c) {
    const uint32_t rate = stack_arg(c, 2);
    if (rate != 0) buffer_channel(c, stack_arg(c, 1)).frequency = rate;
    hle_return(c, DS_OK, 2);
}

void buffer_stop(GuestContext& c) {
    buffer_channel(c, stack_arg(c, 1)).playing = false;
    hle_return(c, DS_OK, 1);
}

// The data was written in place; nothing to hand back.
void buffer_unlock(GuestContext& c) { hle_return(c, DS_OK, 5); }
void buffer_restore(GuestContext& c) { hle_return(c, DS_OK, 1); }

constexpr ComMethodRow kSoundRows[] = {
    {0x04, 1, sound_add_ref},
    {0x08, 1, sound_release},
    {0x0C, 4, sound_create_sound_buffer},
    {0x18, 3, sound_set_cooperative_level},
};

constexpr ComMethodRow kBufferRows[] = {
    {0x04, 1, buffer_add_ref},
    {0x08, 1, buffer_release},
    {0x10, 3, buffer_get_current_position},
    {0x18, 2, buffer_get_volume},
    {0x1C, 2, buffer_get_pan},
    {0x20, 2, buffer_get_frequency},
    {0x24, 2, buffer_get_status},
    {0x2C, 8, buffer_lock},
    {0x30, 4, buffer_play},
    {0x34, 2, buffer_set_current_position},
    {0x3C, 2, buffer_set_volume},
    {0x40, 2, buffer_set_pan},
    {0x44, 2, buffer_set_frequency},
    {0x48, 1, buffer_stop},
    {0x4C, 5, buffer_unlock},
    {0x50, 1, buffer_restore},
};

}  // namespace

LockParts lock_parts(uint32_t length, uint32_t offset, uint32_t bytes) {
    LockParts p;
    p.offset = offset % std::max<uint32_t>(length, 1);
    const uint32_t wanted = std::min(bytes, length);
    const uint32_t room = length - p.offset;
    p.first = std::min(room, wanted);
    p.second = wanted - p.first;
    p.wraps = room < wanted;
    return p;
}

void DirectSoundCreate(GuestContext& c) {
    AudioState& a = *c.host->audio;
    if (a.sound_vtable == 0) {
        a.sound_vtable = make_com_vtable(c, "IDirectSound", 11, kSoundRows);
        a.sound_buffer_vtable = make_com_vtable(c, "IDirectSoundBuffer", 21, kBufferRows);
        open_audio_device(a);
    }
    store_u32(c, stack_arg(c, 2), new_guest_object(c, a.sound_vtable));
    hle_return(c, DS_OK, 3);
}

HleHandler resolve_dsound(std::string_view function) {
    return function == "DirectSoundCreate" ? DirectSoundCreate : nullptr;
}

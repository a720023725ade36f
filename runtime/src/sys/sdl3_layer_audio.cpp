// SDL3's audio streams over an SDL2 audio device.  A stream opened on the
// default playback device owns one SDL2 device in the stream's own format
// (SDL2 converts to the hardware's); the game thread puts bytes into the
// stream and SDL2's audio thread takes whole frames from it, playing silence
// when it runs dry.  As in SDL3 the device starts paused, and a stream with
// a callback is asked for more just before the device takes its share.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "sys/sdl3_layer.h"

namespace sdl3_layer {
namespace {

struct LayerAudioStream {
    std::recursive_mutex lock;  // held around the callback, as in SDL3
    std::vector<uint8_t> bytes;
    size_t start = 0;  // first byte not yet played
    SDL_AudioSpec spec{};
    unsigned frame_size = 1;
    uint8_t silence = 0;
    uint32_t device = 0;
    SDL_AudioStreamCallback callback = nullptr;
    void* userdata = nullptr;

    size_t queued() const { return bytes.size() - start; }
};

LayerAudioStream* from(SDL_AudioStream* stream) { return reinterpret_cast<LayerAudioStream*>(stream); }

bool format_known(SDL_AudioFormat format, unsigned& bytes_per_sample) {
    switch (format) {
    case SDL_AUDIO_U8:
    case SDL_AUDIO_S8: bytes_per_sample = 1; return true;
    case SDL_AUDIO_S16LE: bytes_per_sample = 2; return true;
    case SDL_AUDIO_S32LE:
    case SDL_AUDIO_F32LE: bytes_per_sample = 4; return true;
    default: return false;
    }
}

// SDL2's audio thread: hand over whole frames, then silence.
void fill_device(void* userdata, uint8_t* out, int length) {
    LayerAudioStream& s = *static_cast<LayerAudioStream*>(userdata);
    std::lock_guard guard(s.lock);
    if (s.callback) {
        int have = int(std::min<size_t>(s.queued(), size_t(length)));
        s.callback(s.userdata, reinterpret_cast<SDL_AudioStream*>(&s), length - have, length);
    }
    size_t take = std::min<size_t>(s.queued(), size_t(length));
    take -= take % s.frame_size;
    if (take > 0) std::memcpy(out, s.bytes.data() + s.start, take);  // no data() yet before the first put
    std::memset(out + take, s.silence, size_t(length) - take);
    s.start += take;
    // Keep the buffer from growing: drop what was played once it is the bulk.
    if (s.start > 65536 && s.start * 2 > s.bytes.size()) {
        s.bytes.erase(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(s.start));
        s.start = 0;
    }
}

SDL_AudioStream* layer_OpenAudioDeviceStream(SDL_AudioDeviceID device, const SDL_AudioSpec* spec,
                                             SDL_AudioStreamCallback callback, void* userdata) {
    if (device != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK) {
        fail("this SDL opens audio streams on the default playback device only");
        return nullptr;
    }
    unsigned sample_bytes = 0;
    if (spec == nullptr || !format_known(spec->format, sample_bytes) || spec->channels < 1 ||
        spec->channels > 8 || spec->freq < 1 || spec->freq > 768000) {
        fail("the audio stream's format isn't one this SDL can play");
        return nullptr;
    }
    auto* stream = new LayerAudioStream();
    stream->spec = *spec;
    stream->frame_size = sample_bytes * unsigned(spec->channels);
    stream->silence = spec->format == SDL_AUDIO_U8 ? 0x80 : 0;
    stream->callback = callback;
    stream->userdata = userdata;

    sdl2::AudioSpec want{};
    want.freq = spec->freq;
    want.format = uint16_t(spec->format);
    want.channels = uint8_t(spec->channels);
    want.samples = 1024;
    want.callback = fill_device;
    want.userdata = stream;
    sdl2::AudioSpec have{};
    // No changes allowed: SDL2 converts from this format to the device's.
    stream->device = sdl2::api()->SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (stream->device == 0) {
        delete stream;
        return nullptr;
    }
    return reinterpret_cast<SDL_AudioStream*>(stream);
}

bool layer_PutAudioStreamData(SDL_AudioStream* stream, const void* buffer, int length) {
    if (stream == nullptr || length < 0 || (length > 0 && buffer == nullptr))
        return fail("no audio stream or no data");
    LayerAudioStream& s = *from(stream);
    std::lock_guard guard(s.lock);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    s.bytes.insert(s.bytes.end(), bytes, bytes + length);
    return true;
}

int layer_GetAudioStreamQueued(SDL_AudioStream* stream) {
    if (stream == nullptr) return fail("no audio stream"), -1;
    LayerAudioStream& s = *from(stream);
    std::lock_guard guard(s.lock);
    return int(std::min<size_t>(s.queued(), 0x7FFFFFFF));
}

// Playback streams convert nothing, so what is queued is what is available.
int layer_GetAudioStreamAvailable(SDL_AudioStream* stream) { return layer_GetAudioStreamQueued(stream); }

bool layer_ClearAudioStream(SDL_AudioStream* stream) {
    if (stream == nullptr) return fail("no audio stream");
    LayerAudioStream& s = *from(stream);
    std::lock_guard guard(s.lock);
    s.bytes.clear();
    s.start = 0;
    return true;
}

bool layer_FlushAudioStream(SDL_AudioStream* stream) { return stream ? true : fail("no audio stream"); }

bool layer_ResumeAudioStreamDevice(SDL_AudioStream* stream) {
    if (stream == nullptr) return fail("no audio stream");
    sdl2::api()->SDL_PauseAudioDevice(from(stream)->device, 0);
    return true;
}

bool layer_PauseAudioStreamDevice(SDL_AudioStream* stream) {
    if (stream == nullptr) return fail("no audio stream");
    sdl2::api()->SDL_PauseAudioDevice(from(stream)->device, 1);
    return true;
}

bool layer_AudioStreamDevicePaused(SDL_AudioStream* stream) {
    if (stream == nullptr) return false;
    return sdl2::api()->SDL_GetAudioDeviceStatus(from(stream)->device) != sdl2::AUDIO_PLAYING;
}

bool layer_LockAudioStream(SDL_AudioStream* stream) {
    if (stream == nullptr) return fail("no audio stream");
    from(stream)->lock.lock();
    return true;
}

bool layer_UnlockAudioStream(SDL_AudioStream* stream) {
    if (stream == nullptr) return fail("no audio stream");
    from(stream)->lock.unlock();
    return true;
}

void layer_DestroyAudioStream(SDL_AudioStream* stream) {
    if (stream == nullptr) return;
    // Closing waits for SDL2's audio thread to leave the callback.
    sdl2::api()->SDL_CloseAudioDevice(from(stream)->device);
    delete from(stream);
}

const SymbolRow rows[] = {
    SDL3_LAYER_ROW(SDL_OpenAudioDeviceStream, layer_OpenAudioDeviceStream),
    SDL3_LAYER_ROW(SDL_PutAudioStreamData, layer_PutAudioStreamData),
    SDL3_LAYER_ROW(SDL_GetAudioStreamQueued, layer_GetAudioStreamQueued),
    SDL3_LAYER_ROW(SDL_GetAudioStreamAvailable, layer_GetAudioStreamAvailable),
    SDL3_LAYER_ROW(SDL_ClearAudioStream, layer_ClearAudioStream),
    SDL3_LAYER_ROW(SDL_FlushAudioStream, layer_FlushAudioStream),
    SDL3_LAYER_ROW(SDL_ResumeAudioStreamDevice, layer_ResumeAudioStreamDevice),
    SDL3_LAYER_ROW(SDL_PauseAudioStreamDevice, layer_PauseAudioStreamDevice),
    SDL3_LAYER_ROW(SDL_AudioStreamDevicePaused, layer_AudioStreamDevicePaused),
    SDL3_LAYER_ROW(SDL_LockAudioStream, layer_LockAudioStream),
    SDL3_LAYER_ROW(SDL_UnlockAudioStream, layer_UnlockAudioStream),
    SDL3_LAYER_ROW(SDL_DestroyAudioStream, layer_DestroyAudioStream),
};

}  // namespace

std::span<const SymbolRow> audio_rows() { return rows; }

}  // namespace sdl3_layer

// The output: one SDL3 audio stream on the default playback device, which
// SDL's own thread drains.  Anything missing leaves the game silent.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "host/audio/audio.h"
#include "sys/process.h"
#include "sys/sdl.h"

namespace {

// SDL3's audio types, as far as the stream needs them.
using SDL_AudioDeviceID = uint32_t;
struct SDL_AudioSpec {
    int format;  // SDL_AudioFormat
    int channels;
    int freq;
};
constexpr uint32_t SDL_INIT_AUDIO = 0x10;
constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFFu;
constexpr int SDL_AUDIO_F32LE = 0x8120;

using InitSubSystem = bool (*)(uint32_t flags);
using OpenAudioDeviceStream = void* (*)(SDL_AudioDeviceID device, const SDL_AudioSpec* spec, void* callback,
                                        void* userdata);
using StreamDevice = bool (*)(void* stream);

// Read by the process-exit stop, which may run on any thread.
std::atomic<void*> open_stream{nullptr};
std::atomic<StreamDevice> pause_device{nullptr};

void stop_output() {
    void* stream = open_stream.load();
    StreamDevice pause = pause_device.load();
    if (stream != nullptr && pause != nullptr) pause(stream);
}

}  // namespace

void open_audio_device(AudioState& audio) {
    if (audio.device_tried) return;
    audio.device_tried = true;
    if (std::getenv("RECOMP_HEADLESS") != nullptr) return;

    void* sdl = sdl_library();
    if (sdl == nullptr) return;
    auto init = reinterpret_cast<InitSubSystem>(sdl_symbol(sdl, "SDL_InitSubSystem"));
    auto open = reinterpret_cast<OpenAudioDeviceStream>(sdl_symbol(sdl, "SDL_OpenAudioDeviceStream"));
    auto resume = reinterpret_cast<StreamDevice>(sdl_symbol(sdl, "SDL_ResumeAudioStreamDevice"));
    auto put = reinterpret_cast<PutAudioStreamData>(sdl_symbol(sdl, "SDL_PutAudioStreamData"));
    if (init == nullptr || open == nullptr || resume == nullptr || put == nullptr) return;
    if (!init(SDL_INIT_AUDIO)) return;

    const SDL_AudioSpec spec{SDL_AUDIO_F32LE, 2, static_cast<int>(MIX_RATE)};
    void* stream = open(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (stream == nullptr) return;
    resume(stream);
    audio.stream = stream;
    audio.put_stream_data = put;

    pause_device.store(reinterpret_cast<StreamDevice>(sdl_symbol(sdl, "SDL_PauseAudioStreamDevice")));
    open_stream.store(stream);
    at_process_exit(stop_output);
}

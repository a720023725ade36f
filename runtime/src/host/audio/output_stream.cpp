// The output: one SDL3 audio stream on the default playback device, which
// SDL's own thread drains.  Anything missing leaves the game silent.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "host/audio/audio.h"
#include "sys/environment.h"
#include "sys/process.h"
#include "sys/sdl.h"
#include "sys/sdl3_abi.h"

namespace {

// Read by the process-exit stop, which may run on any thread.
std::atomic<SDL_AudioStream*> open_stream{nullptr};
std::atomic<SDL_PauseAudioStreamDevice_fn> pause_device{nullptr};

template <typename F>
F lookup(void* sdl, const char* name) {
    return reinterpret_cast<F>(sdl_symbol(sdl, name));
}

void stop_output() {
    SDL_AudioStream* stream = open_stream.load();
    SDL_PauseAudioStreamDevice_fn pause = pause_device.load();
    if (stream != nullptr && pause != nullptr) pause(stream);
}

}  // namespace

void open_audio_device(AudioState& audio) {
    if (audio.device_tried) return;
    audio.device_tried = true;
    if (env_is_set("RECOMP_HEADLESS")) return;

    void* sdl = sdl_library();
    if (sdl == nullptr) return;
    auto init = lookup<SDL_InitSubSystem_fn>(sdl, "SDL_InitSubSystem");
    auto open = lookup<SDL_OpenAudioDeviceStream_fn>(sdl, "SDL_OpenAudioDeviceStream");
    auto resume = lookup<SDL_ResumeAudioStreamDevice_fn>(sdl, "SDL_ResumeAudioStreamDevice");
    auto put = lookup<SDL_PutAudioStreamData_fn>(sdl, "SDL_PutAudioStreamData");
    if (init == nullptr || open == nullptr || resume == nullptr || put == nullptr) return;
    if (!init(SDL_INIT_AUDIO)) return;

    const SDL_AudioSpec spec{SDL_AUDIO_F32LE, 2, static_cast<int>(MIX_RATE)};
    SDL_AudioStream* stream = open(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (stream == nullptr) return;
    resume(stream);
    audio.stream = stream;
    audio.put_stream_data = put;

    pause_device.store(lookup<SDL_PauseAudioStreamDevice_fn>(sdl, "SDL_PauseAudioStreamDevice"));
    open_stream.store(stream);
    at_process_exit(stop_output);
}

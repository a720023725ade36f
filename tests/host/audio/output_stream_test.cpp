// The output stream: never opened headless; otherwise opened once through
// whatever SDL3 the machine has, with SDL's dummy driver so no sound card is
// needed.
#include "host/audio/sound_fixture.h"
#include "support/test_system.h"
#include "sys/sdl.h"

namespace {

class OutputStream : public SoundTest {
protected:
    OutputStream() {
        audio().device_tried = false;
        audio().stream = nullptr;
        audio().put_stream_data = nullptr;
    }
    ~OutputStream() override { test_system::set_env("RECOMP_HEADLESS", "1"); }
};

TEST_F(OutputStream, HeadlessRunsStaySilent) {
    open_audio_device(audio());
    EXPECT_TRUE(audio().device_tried);
    EXPECT_EQ(audio().stream, nullptr);
    EXPECT_EQ(audio().put_stream_data, nullptr);
}

TEST_F(OutputStream, OpensOnceThroughSdlWhenThereIsOne) {
    test_system::unset_env("RECOMP_HEADLESS");
    test_system::set_env("SDL_AUDIODRIVER", "dummy");
    mix_at(10);  // the first mix opens the stream
    EXPECT_TRUE(audio().device_tried);
    void* sdl = sdl_library();
    bool has_audio = sdl != nullptr;
    for (const char* name : {"SDL_InitSubSystem", "SDL_OpenAudioDeviceStream", "SDL_ResumeAudioStreamDevice",
                             "SDL_PutAudioStreamData"})
        has_audio = has_audio && sdl_symbol(sdl, name) != nullptr;
    if (!has_audio) {
        // No SDL3 with audio (nor a layer over SDL2 that has it): the game is silent.
        EXPECT_EQ(audio().stream, nullptr);
        return;
    }
    ASSERT_NE(audio().stream, nullptr);
    ASSERT_NE(audio().put_stream_data, nullptr);
    void* stream = audio().stream;
    mix_at(20);
    EXPECT_EQ(audio().stream, stream);  // never reopened
}

}  // namespace

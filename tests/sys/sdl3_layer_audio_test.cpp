// The layer's SDL3 audio streams on SDL2's dummy audio driver, which takes
// samples at the real rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sys/layer_lookup.h"

namespace {

class LayerAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_NE(sdl3_layer_library(), nullptr);
        ASSERT_TRUE(LAYER(SDL_InitSubSystem)(SDL_INIT_AUDIO));
    }

    SDL_AudioStream* open(SDL_AudioStreamCallback callback = nullptr, void* userdata = nullptr) {
        SDL_AudioSpec spec{SDL_AUDIO_F32LE, 2, 44100};
        return LAYER(SDL_OpenAudioDeviceStream)(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK,
                                                                               &spec, callback, userdata);
    }

    // Waits until the stream holds at most `bytes`, or gives up after 3 s.
    bool drains_to(SDL_AudioStream* stream, int bytes) {
        auto queued = LAYER(SDL_GetAudioStreamQueued);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (queued(stream) > bytes) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

TEST_F(LayerAudio, StreamStartsPausedAndPlaysWhatIsPutOnceResumed) {
    SDL_AudioStream* stream = open();
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(LAYER(SDL_AudioStreamDevicePaused)(stream));

    std::vector<float> tenth_second(4410 * 2, 0.25f);
    ASSERT_TRUE(LAYER(SDL_PutAudioStreamData)(stream, tenth_second.data(),
                                                                           int(tenth_second.size() * 4)));
    auto queued = LAYER(SDL_GetAudioStreamQueued);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(queued(stream), int(tenth_second.size() * 4)) << "a paused device takes nothing";

    ASSERT_TRUE(LAYER(SDL_ResumeAudioStreamDevice)(stream));
    EXPECT_FALSE(LAYER(SDL_AudioStreamDevicePaused)(stream));
    EXPECT_TRUE(drains_to(stream, 0));
    LAYER(SDL_DestroyAudioStream)(stream);
}

TEST_F(LayerAudio, DeviceTakesWholeFramesOnly) {
    SDL_AudioStream* stream = open();
    ASSERT_NE(stream, nullptr);
    // One and a half frames of 8 bytes: the half frame waits for its rest.
    std::vector<uint8_t> bytes(12, 0);
    LAYER(SDL_PutAudioStreamData)(stream, bytes.data(), 12);
    LAYER(SDL_ResumeAudioStreamDevice)(stream);
    EXPECT_TRUE(drains_to(stream, 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(LAYER(SDL_GetAudioStreamQueued)(stream), 4);
    LAYER(SDL_PutAudioStreamData)(stream, bytes.data(), 4);
    EXPECT_TRUE(drains_to(stream, 0));
    LAYER(SDL_DestroyAudioStream)(stream);
}

// The device asks before anything was ever put: it plays silence (under
// UndefinedBehaviorSanitizer this also checks no copy comes from the empty
// buffer's null data), and what is put later still plays.
TEST_F(LayerAudio, ADeviceResumedBeforeAnyDataPlaysSilenceAndThenWhatIsPut) {
    SDL_AudioStream* stream = open();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(LAYER(SDL_ResumeAudioStreamDevice)(stream));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(LAYER(SDL_GetAudioStreamQueued)(stream), 0);
    std::vector<uint8_t> bytes(64, 0);
    ASSERT_TRUE(LAYER(SDL_PutAudioStreamData)(stream, bytes.data(), int(bytes.size())));
    EXPECT_TRUE(drains_to(stream, 0));
    LAYER(SDL_DestroyAudioStream)(stream);
}

struct CallbackRecord {
    int calls = 0;
    int last_additional = -1;
    int last_total = -1;
    SDL_PutAudioStreamData_fn put = nullptr;
};

void top_up(void* userdata, SDL_AudioStream* stream, int additional, int total) {
    auto& record = *static_cast<CallbackRecord*>(userdata);
    ++record.calls;
    record.last_additional = additional;
    record.last_total = total;
    std::vector<uint8_t> silence(size_t(additional), 0);
    record.put(stream, silence.data(), additional);
}

TEST_F(LayerAudio, CallbackIsAskedForWhatTheDeviceLacks) {
    CallbackRecord record;
    record.put = LAYER(SDL_PutAudioStreamData);
    SDL_AudioStream* stream = open(top_up, &record);
    ASSERT_NE(stream, nullptr);
    auto lock = LAYER(SDL_LockAudioStream);
    auto unlock = LAYER(SDL_UnlockAudioStream);
    LAYER(SDL_ResumeAudioStreamDevice)(stream);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        lock(stream);
        int calls = record.calls;
        unlock(stream);
        if (calls >= 3 || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    lock(stream);
    EXPECT_GE(record.calls, 3);
    EXPECT_GT(record.last_total, 0);
    EXPECT_EQ(record.last_additional, record.last_total) << "nothing was queued before the callback";
    unlock(stream);
    LAYER(SDL_DestroyAudioStream)(stream);
}

TEST_F(LayerAudio, RefusesWhatItCannotPlay) {
    auto open_stream = LAYER(SDL_OpenAudioDeviceStream);
    auto error = LAYER(SDL_GetError);
    SDL_AudioSpec good{SDL_AUDIO_F32LE, 2, 44100};
    SDL_AudioSpec odd_format{0x1234, 2, 44100};
    SDL_AudioSpec no_channels{SDL_AUDIO_S16LE, 0, 44100};
    struct Case {
        const char* what;
        SDL_AudioDeviceID device;
        const SDL_AudioSpec* spec;
    } cases[] = {{"a recording device", SDL_AUDIO_DEVICE_DEFAULT_RECORDING, &good},
                 {"a device by number", 7, &good},
                 {"no spec", SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr},
                 {"an unknown format", SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &odd_format},
                 {"no channels", SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &no_channels}};
    for (const Case& c : cases) {
        EXPECT_EQ(open_stream(c.device, c.spec, nullptr, nullptr), nullptr) << c.what;
        EXPECT_STRNE(error(), "") << c.what;
    }
    EXPECT_FALSE(LAYER(SDL_PutAudioStreamData)(nullptr, &good, 4));
}

}  // namespace

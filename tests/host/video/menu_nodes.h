// Menu trees and a playing sound for the tests of the runtime-drawn views.
#pragma once

#include <string>
#include <vector>

#include "host/audio/audio.h"
#include "host/mod/host.h"
#include "host/video/menu.h"
#include "support/menu_tree.h"

// A looping 8-bit mono sample at 22,050 Hz that plays as long as something
// mixes; its channel, to watch the position.
inline SoundChannel& play_test_sample(Host& host) {
    SoundChannel& channel = host.audio->channels[1];
    channel = SoundChannel{};
    channel.frequency = 22050;
    channel.address = 0x300000;
    channel.length = 44100;
    channel.channel_count = 1;
    channel.bits = 8;
    channel.playing = true;
    channel.looping = true;
    return channel;
}

// The audio mixer device and MCI of a Windows guest: one mixer with one
// line, the CD audio line, whose one control is the CD volume; and the MCI CD
// device, which is the CD player.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/audio/cd_audio.h"
#include "host/mod/host.h"

namespace {

constexpr uint32_t MMSYSERR_NOERROR = 0, MMSYSERR_INVALPARAM = 11;
constexpr uint32_t MIXERR_INVALLINE = 0x400, MIXERR_INVALCONTROL = 0x401;
constexpr uint32_t MIXER_GETLINEINFOF_COMPONENTTYPE = 3, MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;
constexpr uint32_t COMPONENTTYPE_SRC_COMPACTDISC = 0x1005, CONTROLTYPE_VOLUME = 0x50030001;
constexpr uint32_t MIXER_HANDLE = 0x4D58, CD_LINE = 0x10000, VOLUME_CONTROL = 1, CD_DEVICE = 1;
constexpr uint32_t CD_LINE_CHANNELS = 2;
constexpr uint32_t MIXERCONTROL_SIZE = 148;

constexpr uint32_t MCI_OPEN = 0x803, MCI_PLAY = 0x806, MCI_STOP = 0x808, MCI_STATUS = 0x814;
constexpr uint32_t MCI_STATUS_ITEM = 0x100;
constexpr uint32_t MCI_STATUS_NUMBER_OF_TRACKS = 3, MCI_STATUS_MODE = 4, MCI_MODE_PLAY = 526;

void mixerGetNumDevs(GuestContext& c) { hle_return(c, 1, 0); }

void mixerOpen(GuestContext& c) {
    if (stack_arg(c, 2) != 0) return hle_return(c, MMSYSERR_INVALPARAM, 5);
    store_u32(c, stack_arg(c, 1), MIXER_HANDLE);
    hle_return(c, MMSYSERR_NOERROR, 5);
}

void mixerClose(GuestContext& c) { hle_return(c, MMSYSERR_NOERROR, 1); }

void mixerGetLineInfoA(GuestContext& c) {
    const uint32_t line = stack_arg(c, 2), flags = stack_arg(c, 3);
    if ((flags & 0xF) != MIXER_GETLINEINFOF_COMPONENTTYPE || load_u32(c, line + 24) != COMPONENTTYPE_SRC_COMPACTDISC)
        return hle_return(c, MIXERR_INVALLINE, 3);
    store_u32(c, line + 12, CD_LINE);
    store_u32(c, line + 28, CD_LINE_CHANNELS);
    store_u32(c, line + 32, 0);  // connections
    store_u32(c, line + 36, 1);  // controls
    hle_return(c, MMSYSERR_NOERROR, 3);
}

void mixerGetLineControlsA(GuestContext& c) {
    const uint32_t controls = stack_arg(c, 2), flags = stack_arg(c, 3);
    if ((flags & 0xF) != MIXER_GETLINECONTROLSF_ONEBYTYPE || load_u32(c, controls + 4) != CD_LINE ||
        load_u32(c, controls + 8) != CONTROLTYPE_VOLUME)
        return hle_return(c, MIXERR_INVALCONTROL, 3);
    if (load_u32(c, controls + 16) < MIXERCONTROL_SIZE) return hle_return(c, MMSYSERR_INVALPARAM, 3);
    const auto record = cd_volume_control();
    const uint32_t at = load_u32(c, controls + 20);
    for (uint32_t i = 0; i < MIXERCONTROL_SIZE; ++i) store_u8(c, at + i, record[i]);
    hle_return(c, MMSYSERR_NOERROR, 3);
}

void mixerGetControlDetailsA(GuestContext& c) {
    const uint32_t details = stack_arg(c, 2);
    if (load_u32(c, details + 4) != VOLUME_CONTROL) return hle_return(c, MIXERR_INVALCONTROL, 3);
    // The line has two channels: a larger count must not run over the
    // guest's memory.
    const uint32_t channels = std::clamp<uint32_t>(load_u32(c, details + 8), 1, CD_LINE_CHANNELS);
    const uint32_t values = load_u32(c, details + 20);
    for (uint32_t i = 0; i < channels; ++i) store_u32(c, values + 4 * i, c.host->audio->cd_volume);
    hle_return(c, MMSYSERR_NOERROR, 3);
}

void mixerSetControlDetails(GuestContext& c) {
    const uint32_t details = stack_arg(c, 2);
    if (load_u32(c, details + 4) != VOLUME_CONTROL) return hle_return(c, MIXERR_INVALCONTROL, 3);
    AudioState& a = *c.host->audio;
    a.cd_volume = std::min<uint32_t>(load_u32(c, load_u32(c, details + 20)), 0xFFFF);
    fmt::print("  music volume {}\n", a.cd_volume);
    hle_return(c, MMSYSERR_NOERROR, 3);
}

void mciSendCommandA(GuestContext& c) {
    const uint32_t message = stack_arg(c, 2), flags = stack_arg(c, 3), parameters = stack_arg(c, 4);
    switch (message) {
    case MCI_OPEN:
        store_u32(c, parameters + 4, CD_DEVICE);
        break;
    case MCI_PLAY: {
        // Plain track numbers; the MCI_FROM, MCI_TO and MCI_NOTIFY flags aren't read.
        const uint32_t from = load_u32(c, parameters + 4), to = load_u32(c, parameters + 8);
        if (c.trace_services) fmt::print("  CD play {} to {}\n", from, to);
        play_cd_tracks(c, from, mci_play_end(from, to));
        break;
    }
    case MCI_STOP:
        c.host->audio->cd.reset();
        break;
    case MCI_STATUS:
        if (flags & MCI_STATUS_ITEM) {
            const uint32_t item = load_u32(c, parameters + 8);
            uint32_t answer = 0;
            if (item == MCI_STATUS_MODE) answer = MCI_MODE_PLAY;  // whether or not anything plays
            if (item == MCI_STATUS_NUMBER_OF_TRACKS) answer = count_cd_tracks(c);
            store_u32(c, parameters + 4, answer);
        }
        break;
    default:
        break;  // the time format, closing and the rest change nothing
    }
    hle_return(c, MMSYSERR_NOERROR, 4);
}

struct MixerRow {
    std::string_view name;
    HleHandler handler;
};
constexpr MixerRow kMixerRows[] = {
    {"mixerOpen", mixerOpen},
    {"mixerClose", mixerClose},
    {"mixerGetNumDevs", mixerGetNumDevs},
    {"mixerGetLineInfoA", mixerGetLineInfoA},
    {"mixerGetLineControlsA", mixerGetLineControlsA},
    {"mixerGetControlDetailsA", mixerGetControlDetailsA},
    {"mixerSetControlDetails", mixerSetControlDetails},
    {"mciSendCommandA", mciSendCommandA},
};

}  // namespace

std::array<uint8_t, 148> cd_volume_control() {
    std::array<uint8_t, 148> r{};
    auto put_u32 = [&r](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put_text = [&r](std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), r.begin() + at); };
    put_u32(0, MIXERCONTROL_SIZE);
    put_u32(4, VOLUME_CONTROL);
    put_u32(8, CONTROLTYPE_VOLUME);
    put_text(20, "CD Volume");
    put_text(36, "CD Audio Volume");
    put_u32(104, 0xFFFF);  // the upper bound; the lower is 0
    put_u32(124, 0xFFFF);  // steps
    return r;
}

uint32_t mci_play_end(uint32_t from, uint32_t to) {
    // From the last track number there is nothing past it; don't wrap to 0.
    return std::max<uint32_t>(to, from == 0xFFFFFFFFu ? from : from + 1);
}

HleHandler resolve_winmm_mixer(std::string_view function) {
    for (const MixerRow& r : kMixerRows)
        if (r.name == function) return r.handler;
    return nullptr;
}

void mciGetErrorStringA(GuestContext& c) {
    store_u8(c, stack_arg(c, 2), 0);  // every error reads as the empty text
    hle_return(c, 1, 3);
}

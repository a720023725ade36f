// The CD audio player's state: the run of tracks being played and the
// source of the current one.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

// Where a track's samples come from: a byte range of raw sectors in a disc
// image's data file, or an Ogg Vorbis track file.
class CdSource {
public:
    virtual ~CdSource() = default;
    // Appends the next decoded samples (interleaved, -1..1) to the ring;
    // false when the track has ended (its end, a read or decoding error).
    virtual bool refill(std::deque<float>& ring) = 0;
};

struct CdAudio {
    std::unique_ptr<CdSource> source;
    std::deque<float> ring;  // decoded samples waiting to be played
    uint64_t channel_count = 2;
    double rate = 44100;  // of the source, in Hz
    double fraction = 0;  // resampling accumulator
    uint32_t current_track = 0;
    uint32_t end_track = 0;  // the first track not to play
};

// The MCI completion message the guest gets when a run of tracks ends.
inline constexpr uint32_t MM_MCINOTIFY = 0x3B9;
inline constexpr uint32_t MCI_NOTIFY_SUCCESSFUL = 1;
inline constexpr uint32_t CD_DEVICE_ID = 1;

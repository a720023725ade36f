// CD audio: a run of tracks played from the disc image the game's cue sheet
// describes, or from Ogg Vorbis track files, mixed into each block with a
// zero-order hold at 44,100 Hz.  When the run ends the guest gets the MCI
// completion message; failures are silent and count as the track's end.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/audio/cd_audio.h"
#include "host/cue/cue.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "host/mod/services.h"
#include "host/mod/text.h"
#include "sys/guest_memory.h"
#include "sys/host_file.h"
#include "sys/host_path.h"

namespace {

// Four raw sectors: 2,352 bytes of 16-bit stereo PCM each.
constexpr uint64_t kDiscRead = 9408;

// A track's bytes in a disc image, after `silence` bytes of digital silence
// (a pregap that no file holds).
class DiscTrack : public CdSource {
public:
    DiscTrack(HostFile file, uint64_t remaining, uint64_t silence)
        : file_(std::move(file)), remaining_(remaining), silence_(silence) {}

    bool refill(std::deque<float>& ring) override {
        if (silence_ > 0) {
            const uint64_t n = std::min(silence_, kDiscRead) / 2;
            ring.insert(ring.end(), static_cast<std::size_t>(n), 0.0f);
            silence_ -= std::min(silence_, kDiscRead);
            return true;
        }
        if (remaining_ == 0) return false;
        uint8_t bytes[kDiscRead];
        const std::size_t wanted = static_cast<std::size_t>(std::min(remaining_, kDiscRead));
        std::size_t got = 0;
        while (got < wanted) {
            auto n = file_.read(std::span<uint8_t>(bytes + got, wanted - got));
            if (!n) return false;
            if (*n == 0) break;
            got += *n;
        }
        // A file that ends before the track does ends the track there.
        if (got == 0) return false;
        remaining_ = got < wanted ? 0 : remaining_ - got;
        for (std::size_t i = 0; i + 1 < got; i += 2)
            ring.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8) / 32768.0f);
        return true;
    }

private:
    HostFile file_;
    uint64_t remaining_;
    uint64_t silence_;
};

class OggTrack : public CdSource {
public:
    ~OggTrack() override {
        if (open_) ov_clear(&file_);
    }

    // The stream's channel count and rate; none when it can't be decoded.
    // The file is the runtime's own HostFile, so a track that isn't a
    // regular file is refused without waiting.
    std::optional<std::pair<uint64_t, double>> open(const std::filesystem::path& path) {
        host_file_ = HostFile::open(path, {});
        if (!host_file_) return std::nullopt;
        if (ov_open_callbacks(&*host_file_, &file_, nullptr, 0, kCallbacks) != 0) return std::nullopt;
        open_ = true;
        const vorbis_info* info = ov_info(&file_, -1);
        if (info == nullptr || info->channels < 1 || info->rate < 1) return std::nullopt;
        return std::pair<uint64_t, double>(static_cast<uint64_t>(info->channels), static_cast<double>(info->rate));
    }

    bool refill(std::deque<float>& ring) override {
        char bytes[8192];
        int section = 0;
        const long n = ov_read(&file_, bytes, sizeof bytes, 0, 2, 1, &section);
        if (n <= 0) return false;
        for (long i = 0; i + 1 < n; i += 2)
            ring.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8) /
                           32768.0f);
        return true;
    }

private:
    static HostFile& of(void* source) { return *static_cast<HostFile*>(source); }
    static std::size_t read(void* buffer, std::size_t size, std::size_t count, void* source) {
        if (size == 0) return 0;
        auto n = of(source).read(std::span<uint8_t>(static_cast<uint8_t*>(buffer), size * count));
        return n ? *n / size : 0;
    }
    static int seek(void* source, ogg_int64_t offset, int whence) {
        HostFile& f = of(source);
        int64_t base = 0;
        if (whence == SEEK_CUR) base = static_cast<int64_t>(f.position());
        else if (whence == SEEK_END) base = static_cast<int64_t>(f.size().value_or(0));
        const int64_t to = base + offset;
        return to >= 0 && f.seek_to(static_cast<uint64_t>(to)) ? 0 : -1;
    }
    static long tell(void* source) { return static_cast<long>(of(source).position()); }
    // The HostFile closes itself with the track.
    static constexpr ov_callbacks kCallbacks{read, seek, nullptr, tell};

    std::optional<HostFile> host_file_;
    OggVorbis_File file_{};
    bool open_ = false;
};

// The track from its INDEX 01 on; or, for a play that runs on into it from
// the track before, from the start of its pregap, as a drive plays the
// sectors between two tracks.
std::unique_ptr<CdAudio> open_disc_track(const CueSheet& cue, uint32_t first, bool with_pregap) {
    const std::size_t index = std::max<uint32_t>(first, 1) - 1;
    if (index >= cue.tracks.size() || !cue.tracks[index]) return nullptr;
    const CueTrack& track = *cue.tracks[index];
    const uint64_t pregap = with_pregap ? std::min(track.pregap_bytes, track.byte_offset) : 0;
    std::optional<HostFile> file = HostFile::open(track.path, {});
    if (!file || !file->seek_to(track.byte_offset - pregap)) return nullptr;
    auto cd = std::make_unique<CdAudio>();
    cd->source = std::make_unique<DiscTrack>(std::move(*file), pregap + track.byte_length,
                                             with_pregap ? track.silence_bytes : 0);
    return cd;
}

// A row's pattern "folder/prefix": the folder below the game folder and the
// file-name prefix in lower case.
std::pair<std::filesystem::path, std::string> track_files_of(const Host& h, const CdAudioSource& row) {
    std::string_view pattern = row.track_prefix;
    std::size_t slash = pattern.rfind('/');
    if (slash == std::string_view::npos) return {h.game_folder, ascii_lower(pattern)};
    return {h.game_folder / path_from_utf8(pattern.substr(0, slash)), ascii_lower(pattern.substr(slash + 1))};
}

// The names of a folder's entries, in listing order; none when unreadable.
std::vector<std::string> entry_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(path_utf8(it->path().filename()));
    return names;
}

std::unique_ptr<CdAudio> open_track_file(GuestContext& c, uint32_t first) {
    const Host& h = *c.host;
    const CdAudioSource* row = nullptr;
    for (const CdAudioSource& r : h.cd_audio_sources)
        if (r.guest_address != 0 && load_u32(c, r.guest_address) == r.value) {
            row = &r;
            break;
        }
    if (row == nullptr)
        for (const CdAudioSource& r : h.cd_audio_sources)
            if (r.guest_address == 0) {
                row = &r;
                break;
            }
    if (row == nullptr) return nullptr;
    if (c.trace_services) fmt::print("  CD track {} from {}\n", first, row->track_prefix);

    auto [folder, prefix] = track_files_of(h, *row);
    const std::string wanted = fmt::format("{}{:02}.ogg", prefix, first);
    for (const std::string& name : entry_names(folder)) {
        if (!ascii_iequals(name, wanted)) continue;
        auto track = std::make_unique<OggTrack>();
        auto format = track->open(folder / path_from_utf8(name));
        if (!format) return nullptr;
        auto cd = std::make_unique<CdAudio>();
        cd->channel_count = format->first;
        cd->rate = format->second;
        cd->source = std::move(track);
        return cd;
    }
    return nullptr;
}

void post_completion(GuestContext& c) {
    post_message(c, QueuedMessage{MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, CD_DEVICE_ID});
}

}  // namespace

namespace {

void start_cd_tracks(GuestContext& c, uint32_t first, uint32_t end, bool run_on) {
    std::unique_ptr<CdAudio> cd;
    if (const CueSheet* cue = game_cue()) {
        cd = open_disc_track(*cue, first, run_on);
        if (c.trace_services)
            fmt::print("  CD track {} from the disc image: {}\n", first, cd ? "playing" : "no sound");
    } else {
        cd = open_track_file(c, first);
    }
    if (cd) {
        cd->current_track = first;
        cd->end_track = end;
    }
    AudioState& a = *c.host->audio;
    a.cd = std::move(cd);
    if (!a.cd) post_completion(c);
}

}  // namespace

void play_cd_tracks(GuestContext& c, uint32_t first, uint32_t end) { start_cd_tracks(c, first, end, false); }

uint32_t count_cd_tracks(GuestContext& c) {
    const Host& h = *c.host;
    uint32_t highest = 0;
    for (const CdAudioSource& row : h.cd_audio_sources) {
        auto [folder, prefix] = track_files_of(h, row);
        for (const std::string& entry : entry_names(folder)) {
            const std::string name = ascii_lower(utf8_from_bytes(entry));
            if (!name.starts_with(prefix) || !name.ends_with(".ogg") || name.size() <= prefix.size() + 4) continue;
            auto number = parse_decimal_u32(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4));
            highest = std::max(highest, number.value_or(0));
        }
    }
    return highest;
}

float mix_cd_audio(GuestContext& c, float* block, std::size_t frames) {
    AudioState& a = *c.host->audio;
    std::unique_ptr<CdAudio> cd = std::move(a.cd);
    if (!cd) return 0.0f;
    const float gain = static_cast<float>(std::min<uint32_t>(a.cd_volume, 0xFFFF)) / 65535.0f * 0.7f;
    const double step = cd->rate / MIX_RATE;
    const uint64_t channels = cd->channel_count;
    float peak = 0.0f;
    for (std::size_t k = 0; k < frames; ++k) {
        // A frame plays only while the next one is buffered too.
        while (cd->ring.size() < 2 * channels) {
            if (cd->source->refill(cd->ring)) continue;
            // The track has ended: the next track of the run starts with the
            // next block, or the run is over.
            const uint64_t next = uint64_t{cd->current_track} + 1;
            const uint32_t end = cd->end_track;
            cd.reset();
            if (next < end) start_cd_tracks(c, static_cast<uint32_t>(next), end, true);
            else post_completion(c);
            return peak;
        }
        const float left = cd->ring[0], right = cd->ring[channels - 1];
        block[2 * k] += left * gain;
        block[2 * k + 1] += right * gain;
        peak = std::max(peak, std::abs(left * gain / 0.7f));
        cd->fraction += step;
        while (cd->fraction >= 1.0) {
            const std::size_t drop = static_cast<std::size_t>(std::min<uint64_t>(channels, cd->ring.size()));
            cd->ring.erase(cd->ring.begin(), cd->ring.begin() + static_cast<std::ptrdiff_t>(drop));
            cd->fraction -= 1.0;
        }
    }
    a.cd = std::move(cd);
    return peak;
}

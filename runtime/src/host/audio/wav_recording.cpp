// Recording the final mix into a 16-bit stereo WAV file, and the script's
// sound steps.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/mod/host.h"
#include "host/script/steps.h"
#include "sys/host_path.h"
#include "sys/host_file.h"
#include "sys/process.h"

namespace {

// Full scale is +-32767, never -32768; toward zero like a plain conversion.
int16_t pcm16(float v) {
    return std::isnan(v) ? 0 : static_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    put_u16(out, static_cast<uint16_t>(v & 0xFFFF));
    put_u16(out, static_cast<uint16_t>(v >> 16));
}
void put_id(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

std::vector<uint8_t> wav_header(uint32_t data_bytes) {
    std::vector<uint8_t> out;
    put_id(out, "RIFF");
    put_u32(out, data_bytes + 36);
    put_id(out, "WAVE");
    put_id(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 2);
    put_u32(out, MIX_RATE);
    put_u32(out, MIX_RATE * 4);
    put_u16(out, 4);
    put_u16(out, 16);
    put_id(out, "data");
    put_u32(out, data_bytes);
    return out;
}

// Writes the recording in one piece, its samples in parts (a recording may
// be gigabytes); the error text of a failure, or none.
std::optional<std::string> write_wav(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
    auto begun = FileReplacement::begin(path);
    auto* file = std::get_if<FileReplacement>(&begun);
    if (file == nullptr) return std::get<std::string>(begun);
    constexpr std::size_t kPart = 1u << 16;  // samples
    bool written = file->write(wav_header(static_cast<uint32_t>(samples.size() * 2)));
    std::vector<uint8_t> part;
    for (std::size_t i = 0; written && i < samples.size(); i += kPart) {
        part.clear();
        for (std::size_t k = i; k < std::min(samples.size(), i + kPart); ++k)
            put_u16(part, static_cast<uint16_t>(samples[k]));
        written = file->write(part);
    }
    return file->commit();
}

}  // namespace

void start_recording(AudioState& audio, std::filesystem::path path, double seconds) {
    double frames = std::trunc(seconds * MIX_RATE);
    uint64_t wanted = 0;
    if (frames > 0) wanted = frames >= static_cast<double>(WAV_MAX_FRAMES) ? WAV_MAX_FRAMES : static_cast<uint64_t>(frames);
    audio.recording = WavRecording{std::move(path), wanted, {}};
}

bool record_block(AudioState& audio, const float* block, std::size_t count) {
    if (!audio.recording) return true;
    WavRecording& r = *audio.recording;
    const uint64_t wanted = 2 * r.frames_wanted;
    std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(count, wanted - r.samples.size()));
    for (std::size_t i = 0; i < take; ++i) r.samples.push_back(pcm16(block[i]));
    if (r.samples.size() < wanted) return true;

    WavRecording done = std::move(r);
    audio.recording.reset();
    if (auto error = write_wav(done.path, done.samples)) {
        fmt::print("sound not saved as {}: {}\n", path_utf8(done.path), *error);
        return false;
    }
    fmt::print("sound saved as {}\n", path_utf8(done.path));
    return true;
}

void fail_unfinished_recording(AudioState& audio) {
    if (!audio.recording) return;
    const WavRecording& r = *audio.recording;
    const double missing = static_cast<double>(2 * r.frames_wanted - r.samples.size()) / 2 / MIX_RATE;
    fmt::print("sound not saved as {}: the run ended {:.1f} seconds before the recording was complete\n",
               path_utf8(r.path), missing);
    process_exit(EXIT_SCRIPT_FILE_NOT_SAVED);
}

void script_step_record(GuestContext& c, std::string_view arguments, std::string_view out_dir) {
    const std::string step = fmt::format("record:{}", arguments);  // named in a line about a bad value
    StepArguments values(step, arguments);
    start_recording(*c.host->audio, path_from_utf8(fmt::format("{}/{}.wav", out_dir, values.value(0))), values.real(1, 10));
}

void script_step_audio(GuestContext& c) {
    AudioState& a = *c.host->audio;
    fmt::print("sound peak {:.3f}, music peak {:.3f}\n", a.sound_peak, a.music_peak);
    a.sound_peak = 0;
    a.music_peak = 0;
}

// What mixing costs: a minute of 16 looping sample channels and a busy
// song through the synthesizer, beside the fluidsynth program rendering the
// same song with the same bank.  Prints both and their ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/mod/host.h"
#include "sys/guest_memory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int SECONDS = 60;
constexpr uint32_t TICKS_PER_SECOND = 120;

// Chords on eight channels, a new one every quarter second, each note held
// half a second: at most 64 voices sound at once, before reverb tails.
XmidiSong busy_song() {
    XmidiSong song;
    for (uint8_t ch = 0; ch < 8; ++ch) song.events.push_back({0, false, uint8_t(0xC0 | ch), uint8_t(ch * 8), 0, 0});
    for (uint32_t t = 0; t + 60 <= SECONDS * TICKS_PER_SECOND; t += 30)
        for (uint8_t ch = 0; ch < 8; ++ch)
            for (uint8_t k = 0; k < 4; ++k)
                song.events.push_back({t, true, uint8_t(0x90 | ch), uint8_t(48 + ch * 3 + k * 4 + t % 7), 90, 60});
    song.total_ticks = SECONDS * TICKS_PER_SECOND;
    return song;
}

void put_vlq(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    do bytes[n++] = v & 0x7F, v >>= 7; while (v);
    while (n--) out.push_back(bytes[n] | (n ? 0x80 : 0));
}

// The same song as a standard MIDI file: 120 ticks a quarter at one second a
// quarter, so a tick is the same 1/120 s.
void write_midi_file(const XmidiSong& song, uint32_t length, const std::filesystem::path& path) {
    struct Timed {
        uint32_t t;
        uint8_t status, a, b;
    };
    std::vector<Timed> timed;
    for (const XmidiEvent& e : song.events) {
        timed.push_back({e.time, e.status, e.data1, e.data2});
        if (e.note) timed.push_back({e.time + e.duration, uint8_t(0x80 | (e.status & 0xF)), e.data1, 0});
    }
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& x, const Timed& y) { return x.t < y.t; });
    std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // tempo 1,000,000 us
    uint32_t now = 0;
    for (const Timed& e : timed) {
        put_vlq(track, e.t - now);
        now = e.t;
        track.push_back(e.status);
        track.push_back(e.a);
        if ((e.status & 0xE0) != 0xC0) track.push_back(e.b);
    }
    put_vlq(track, std::max(length, now) - now);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    std::ofstream out(path, std::ios::binary);
    auto be = [&](uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.put(char(v >> (8 * i)));
    };
    out.write("MThd", 4), be(6, 4), be(0, 2), be(1, 2), be(TICKS_PER_SECOND, 2);
    out.write("MTrk", 4), be(static_cast<uint32_t>(track.size()), 4);
    out.write(reinterpret_cast<const char*>(track.data()), static_cast<std::streamsize>(track.size()));
}

// The best of three runs: the machine's other work only ever adds time.
double seconds_of(const std::string& command) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        if (std::system(command.c_str()) != 0) fmt::print("failed: {}\n", command);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

double our_mix() {
    setenv("RECOMP_HEADLESS", "1", 1);
    GuestContext c;
    c.mem = reserve_guest_memory();
    c.host.reset(new Host("."));
    AudioState& a = *c.host->audio;
    // Sixteen channels of one second of 16-bit stereo noise, looping.
    constexpr uint32_t DATA = 0x00400000, BYTES = 44100 * 4;
    uint32_t seed = 1;
    for (uint32_t i = 0; i < BYTES; i += 2) store_u16(c, DATA + i, uint16_t((seed = seed * 1103515245 + 12345) >> 16) / 8);
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t handle = 0x20000000 + 16 * k;
        sample_setup(c, handle, DATA + 4 * k, BYTES - 4 * k, 2, 16, 22050 + 1000 * k);
        sample_set_volume_pan(c, handle, 0.5f, (k - 7.5f) / 8);
        sample_play(c, handle, 0);
    }
    sequence_load(c, busy_song());  // starts the synthesizer, outside the timing
    sequence_restart(c);

    auto start = Clock::now();
    restart_mix_clock(a, start);
    for (int ms = 10; ms <= SECONDS * 1000; ms += 10) mix_audio_at(c, start + std::chrono::milliseconds(ms));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("recomp-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    XmidiSong song = busy_song();
    write_midi_file(song, song.total_ticks, folder / "song.mid");
    write_midi_file(XmidiSong{}, 0, folder / "empty.mid");

    const std::string fluidsynth = fmt::format(
        "fluidsynth -ni -q -r 44100 -o synth.polyphony=64 -o synth.reverb.active=1 -o synth.chorus.active=1 "
        "-T raw -F '{}/out.raw' '{}' ",
        folder.string(), RECOMP_SOUND_BANK_FILE);
    // The program loads the bank on every run; an empty song measures that.
    double load = seconds_of(fluidsynth + "'" + (folder / "empty.mid").string() + "' >/dev/null 2>&1");
    double whole = seconds_of(fluidsynth + "'" + (folder / "song.mid").string() + "' >/dev/null 2>&1");
    double theirs = whole - load;
    double ours = 1e9;
    for (int run = 0; run < 3; ++run) ours = std::min(ours, our_mix());
    fs::remove_all(folder);

    fmt::print("{} s of sound: 16 channels and the synthesizer {:.3f} s; fluidsynth rendering the song {:.3f} s "
               "({:.3f} s with its bank load)\n",
               SECONDS, ours, theirs, whole);
    fmt::print("ratio (ours / fluidsynth): {:.2f}\n", ours / theirs);
}

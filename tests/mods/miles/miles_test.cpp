// The Miles replacement routines called as the game calls them: cdecl, on
// the guest stack of a GuestContext, with the mixer behind them.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "host/audio/riff_wave.h"
#include "host/audio/sound_fixture.h"
#include "host/midi/fake_synth.h"
#include "host/mod/guest_strings.h"
#include "host/mod/heap.h"
#include "miles/miles.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t RETURN = 0x01234567;
constexpr uint32_t FILE_IMAGE = 0x00400000;
constexpr uint32_t DATA = 0x00500000;
constexpr uint32_t DRIVER_OUT = 0x00300000;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }
Bytes le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes riff_chunk(const char* id, const Bytes& body, std::size_t claimed) {
    Bytes out = text(id) + le32(static_cast<uint32_t>(claimed)) + body;
    if (claimed & 1) out.push_back(0);
    return out;
}
Bytes riff_chunk(const char* id, const Bytes& body) { return riff_chunk(id, body, body.size()); }
Bytes fmt_chunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return riff_chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                                  le16(channels * bits / 8) + le16(bits));
}
Bytes riff_wave(const Bytes& chunks) { return text("RIFF") + le32(4 + chunks.size()) + text("WAVE") + chunks; }

class Miles : public SoundTest {
protected:
    Miles() {
        miles_reset_state();
        audio().synth = std::make_unique<FakeSynth>(log);
    }

    // A cdecl call of a replacement: arguments pushed last first, then the
    // return address; the routine pops only that, and the caller the rest.
    uint32_t call(GuestRoutine routine, std::initializer_list<uint32_t> args = {}) {
        const uint32_t esp = c.esp;
        for (auto it = args.end(); it != args.begin();) guest_push(c, *--it);
        guest_push(c, RETURN);
        routine(c);
        EXPECT_EQ(c.next_eip, RETURN);
        EXPECT_EQ(c.esp, esp - 4 * args.size());
        c.esp = esp;
        return c.eax;
    }

    uint32_t new_sample() { return call(miles_allocate_sample); }

    // A sample of 8-bit mono bytes at 44,100 a second.
    uint32_t byte_sample(const Bytes& bytes) {
        put_bytes(DATA, bytes);
        uint32_t s = new_sample();
        call(miles_set_sample_address, {s, DATA, static_cast<uint32_t>(bytes.size())});
        call(miles_set_sample_rate, {s, 44100});
        return s;
    }

    std::vector<SynthCall> log;
};

TEST_F(Miles, NewSampleHasTheDefaults) {
    uint32_t s = new_sample();
    EXPECT_GE(s, GUEST_HEAP_START);
    SampleParams p = miles_sample_params(s);
    EXPECT_EQ(p.rate, 11025u);
    EXPECT_EQ(p.bits, 8u);
    EXPECT_EQ(p.channels, 1u);
    EXPECT_EQ(p.volume, 127u);
    EXPECT_EQ(p.pan, 64u);
    EXPECT_EQ(p.loop_count, 1u);
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(call(miles_sample_status, {s}), 2u);
}

TEST_F(Miles, HandlesAreClearedBlocks) {
    // A freed block full of junk is handed out again, cleared.
    uint32_t junk = guest_alloc(c, 1024);
    guest_memset(c, junk, 1024, 0xEE);
    guest_free(c, junk);
    uint32_t s = new_sample();
    EXPECT_EQ(s, junk);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(load_u8(c, s + i), 0) << i;

    EXPECT_EQ(call(miles_open_driver, {DRIVER_OUT}), 0u);
    uint32_t driver = load_u32(c, DRIVER_OUT);
    EXPECT_NE(driver, 0u);
    EXPECT_NE(driver, s);
    uint32_t sequence = call(miles_allocate_sequence);
    EXPECT_NE(sequence, driver);
}

TEST_F(Miles, SoxToneIsHeardAtItsFrequency) {
    fs::path folder = fs::temp_directory_path() / ("recomp-miles-" + std::to_string(test_system::process_id()));
    fs::create_directories(folder);
    // A real RIFF WAVE file: half a second of a 441 Hz sine, 16-bit mono at 22,050 Hz.
    fs::path tone = folder / "tone.wav";
    ASSERT_EQ(test_system::run_command("sox -n -r 22050 -b 16 -c 1 '" + tone.string() + "' synth 0.5 sine 441 vol 0.5").exit_code, 0);
    {
        // Closed before the folder goes: Windows removes no file still open.
        std::ifstream in(tone, std::ios::binary);
        put_bytes(FILE_IMAGE, Bytes(std::istreambuf_iterator<char>(in), {}));
    }

    uint32_t s = new_sample();
    EXPECT_EQ(call(miles_set_sample_file, {s, FILE_IMAGE}), 1u);
    SampleParams p = miles_sample_params(s);
    EXPECT_EQ(p.rate, 22050u);
    EXPECT_EQ(p.bits, 16u);
    EXPECT_EQ(p.length, 22050u);
    call(miles_start_sample, {s});
    EXPECT_EQ(call(miles_sample_status, {s}), 4u);

    fs::path recording = folder / "heard.wav";
    start_recording(audio(), recording, 0.4);
    for (int ms = 1; ms <= 400; ++ms) mix_at(ms);
    ASSERT_TRUE(fs::exists(recording));
    std::string stat = command_output("sox '" + recording.string() + "' -n stat 2>&1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(stat, m, std::regex("Rough\\s+frequency:\\s+(\\d+)"))) << stat;
    EXPECT_NEAR(std::stoi(m[1]), 441, 5) << stat;
    ASSERT_TRUE(std::regex_search(stat, m, std::regex("Maximum amplitude:\\s+([0-9.]+)"))) << stat;
    EXPECT_NEAR(std::stod(m[1]), 0.5, 0.02) << stat;

    // The channel runs out after half a second, though the game never ended it.
    for (int ms = 401; ms <= 600; ++ms) mix_at(ms);
    EXPECT_TRUE(miles_sample_params(s).playing);
    EXPECT_EQ(call(miles_sample_status, {s}), 2u);
    fs::remove_all(folder);
}

TEST_F(Miles, LoopCountThenStop) {
    uint32_t s = byte_sample({255, 0});
    call(miles_set_sample_loop_count, {s, 3});
    call(miles_start_sample, {s});
    mix_frames(10);
    for (std::size_t k = 0; k < 10; ++k) {
        float want = k >= 6 ? 0.0f : k % 2 == 0 ? 127 / 128.0f : -1.0f;
        EXPECT_FLOAT_EQ(captured()[2 * k], want) << k;
    }
    EXPECT_EQ(call(miles_sample_status, {s}), 2u);

    call(miles_set_sample_loop_count, {s, 0});  // without end
    call(miles_start_sample, {s});
    mix_frames(1000);
    EXPECT_EQ(call(miles_sample_status, {s}), 4u);
    call(miles_end_sample, {s});
    EXPECT_EQ(call(miles_sample_status, {s}), 2u);
    EXPECT_FALSE(miles_sample_params(s).playing);
    EXPECT_FALSE(audio().channels.at(s).playing);
}

TEST_F(Miles, VolumePanAndMasterVolume) {
    struct Case {
        uint32_t volume, pan, master;
        float left, right;  // linear gains
    } cases[] = {
        {127, 64, 127, 1, 1},
        {127, 0, 127, 1, 1e-4f},     // hard left: the right side at its floor
        {127, 127, 127, 1e-4f, 1},
        {127, 200, 127, 1e-4f, 1},   // beyond 127 counts as 127
        {64, 64, 127, 64 / 127.0f, 64 / 127.0f},
        {0x10040, 64, 127, 64 / 127.0f, 64 / 127.0f},  // only the low 16 bits
        {127, 64, 64, 64 / 127.0f, 64 / 127.0f},
        {0, 64, 127, 1e-5f, 1e-5f},
    };
    for (const Case& v : cases) {
        captured().clear();
        call(miles_set_master_volume, {0, v.master});
        uint32_t s = byte_sample({192});  // 0.5
        call(miles_start_sample, {s});
        call(miles_set_sample_volume, {s, v.volume});
        call(miles_set_sample_pan, {s, v.pan});
        mix_frames(1);
        EXPECT_NEAR(captured()[0], 0.5f * v.left, 1e-6) << v.volume << " " << v.pan << " " << v.master;
        EXPECT_NEAR(captured()[1], 0.5f * v.right, 1e-6) << v.volume << " " << v.pan << " " << v.master;
    }
}

TEST_F(Miles, MasterVolumeReachesSamplesAlreadyPlaying) {
    uint32_t s = byte_sample(Bytes(100, 192));
    call(miles_start_sample, {s});
    call(miles_set_master_volume, {0, 32});
    mix_frames(1);
    EXPECT_NEAR(captured()[0], 0.5f * 32 / 127, 1e-6);
    EXPECT_EQ(miles_master_volume(), 32u);
}

TEST_F(Miles, NewDataRestartsAPlayingSampleOnlyWhenItDiffers) {
    uint32_t s = byte_sample(Bytes(1000, 192));
    call(miles_start_sample, {s});
    mix_frames(100);
    call(miles_set_sample_address, {s, DATA, 1000});
    EXPECT_EQ(audio().channels.at(s).position, 100.0);
    call(miles_set_sample_address, {s, DATA + 2, 998});
    EXPECT_EQ(audio().channels.at(s).position, 0.0);
    EXPECT_EQ(audio().channels.at(s).address, DATA + 2);
    EXPECT_TRUE(audio().channels.at(s).playing);
}

TEST_F(Miles, WaveFileImages) {
    const Bytes pcm = {1, 2, 3, 4, 5, 6};
    struct Case {
        std::string name;
        Bytes image;
        uint32_t result;
        uint32_t data_offset = 0, length = 0, channels = 0, bits = 0, rate = 0;
    } cases[] = {
        {"plain", riff_wave(fmt_chunk(1, 2, 8000, 16) + riff_chunk("data", pcm)), 1, 44, 6, 2, 16, 8000},
        // The data chunk claims 100 bytes; the RIFF size ends it after six.
        {"data beyond the RIFF end", riff_wave(fmt_chunk(1, 1, 11025, 8) + riff_chunk("data", pcm, 100)), 1, 44, 6,
         1, 8, 11025},
        // An odd-sized LIST chunk and its pad byte come first.
        {"odd chunk", riff_wave(riff_chunk("LIST", {1, 2, 3}) + fmt_chunk(1, 1, 22050, 8) + riff_chunk("data", pcm)),
         1, 56, 6, 1, 8, 22050},
        // Later chunks of a kind replace earlier ones.
        {"second fmt",
         riff_wave(fmt_chunk(1, 1, 22050, 8) + riff_chunk("data", pcm) + fmt_chunk(1, 2, 44100, 16)), 1, 44, 6, 2, 16,
         44100},
        {"floating point", riff_wave(fmt_chunk(3, 1, 22050, 32) + riff_chunk("data", pcm)), 0},
        {"12 bits", riff_wave(fmt_chunk(1, 1, 22050, 12) + riff_chunk("data", pcm)), 0},
        {"no channels", riff_wave(fmt_chunk(1, 0, 22050, 8) + riff_chunk("data", pcm)), 0},
        {"no fmt", riff_wave(riff_chunk("data", pcm)), 0},
        {"no data", riff_wave(fmt_chunk(1, 1, 22050, 8)), 0},
        {"not WAVE", text("RIFF") + le32(40) + text("AVI ") + fmt_chunk(1, 1, 22050, 8), 0},
        {"RIFF too short", text("RIFF") + le32(8) + text("WAVE") + text("fmt "), 0},
    };
    for (const Case& w : cases) {
        c.mem = clear_guest_memory();
        put_bytes(FILE_IMAGE, w.image);
        uint32_t s = new_sample();
        call(miles_set_sample_volume, {s, 100});
        EXPECT_EQ(call(miles_set_sample_file, {s, FILE_IMAGE}), w.result) << w.name;
        SampleParams p = miles_sample_params(s);
        if (w.result == 0) {
            EXPECT_EQ(p, (SampleParams{.volume = 100})) << w.name;
            continue;
        }
        EXPECT_EQ(p.address, FILE_IMAGE + w.data_offset) << w.name;
        EXPECT_EQ(p.length, w.length) << w.name;
        EXPECT_EQ(p.channels, w.channels) << w.name;
        EXPECT_EQ(p.bits, w.bits) << w.name;
        EXPECT_EQ(p.rate, w.rate) << w.name;
        EXPECT_EQ(p.volume, 100u) << w.name;
    }
}

TEST_F(Miles, WaveChunkWalkEndsAtTheTopOfGuestMemory) {
    // 256 bytes below 4 GiB, a JUNK chunk claims 0xFFFFFFF0 bytes: in 32-bit
    // arithmetic the next chunk would start before this one, and the walk
    // would go round for ever.
    constexpr uint32_t TOP = 0xFFFFFF00u;
    put_bytes(TOP, text("RIFF") + le32(0xF0) + text("WAVE") + text("JUNK") + le32(0xFFFFFFF0u));
    uint32_t s = new_sample();
    EXPECT_EQ(call(miles_set_sample_file, {s, TOP}), 0u);
    // A RIFF size reaching past 4 GiB is cut there; the data ends with memory.
    put_bytes(TOP, text("RIFF") + le32(0xFFFFFFF0u) + text("WAVE") + fmt_chunk(1, 1, 22050, 8) +
                       riff_chunk("data", {}, 0x10000));
    EXPECT_EQ(call(miles_set_sample_file, {s, TOP}), 1u);
    SampleParams p = miles_sample_params(s);
    EXPECT_EQ(uint64_t(p.address) + p.length, 0x100000000ull);
}

TEST_F(Miles, WaveChunkWalkIsBounded) {
    // A RIFF size of nearly 4 GiB over zeroed memory is a walk of empty
    // chunks; it stops after RIFF_MAX_CHUNKS of them, so chunks after those
    // are not seen.
    const Bytes empty = riff_chunk("JUNK", {});
    Bytes chunks;
    for (uint32_t i = 0; i + 2 < RIFF_MAX_CHUNKS; ++i) chunks = std::move(chunks) + empty;
    const Bytes wave = fmt_chunk(1, 1, 22050, 8) + riff_chunk("data", {1, 2});
    uint32_t s = new_sample();
    put_bytes(FILE_IMAGE, riff_wave(chunks + wave));  // the last two chunks allowed
    EXPECT_EQ(call(miles_set_sample_file, {s, FILE_IMAGE}), 1u);
    put_bytes(FILE_IMAGE, riff_wave(chunks + empty + wave));  // one too many
    EXPECT_EQ(call(miles_set_sample_file, {s, FILE_IMAGE}), 0u);
    c.mem = clear_guest_memory();
    put_bytes(FILE_IMAGE, text("RIFF") + le32(0xFFFFFFF0u) + text("WAVE"));
    EXPECT_EQ(call(miles_set_sample_file, {s, FILE_IMAGE}), 0u);
}

TEST_F(Miles, ReleaseAndInit) {
    uint32_t s = byte_sample(Bytes(100, 192));
    call(miles_set_sample_volume, {s, 5});
    call(miles_start_sample, {s});
    call(miles_init_sample, {s});
    EXPECT_EQ(miles_sample_params(s), SampleParams{});
    EXPECT_FALSE(audio().channels.at(s).playing);
    call(miles_release_sample, {s});
    EXPECT_FALSE(audio().channels.contains(s));
    EXPECT_EQ(call(miles_sample_status, {s}), 2u);
}

TEST_F(Miles, TraceLines) {
    c.trace_services = true;
    uint32_t s = byte_sample({1, 2});
    testing::internal::CaptureStdout();
    call(miles_start_sample, {s});
    call(miles_set_sample_file, {s, FILE_IMAGE});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              fmt::format("  miles {0:#x} plays 2 bytes at {1:#x}, 44100 a second, volume 127 pan 64\n"
                          "  miles {0:#x} can't play the file at {2:#x}\n",
                          s, DATA, FILE_IMAGE));
}

// An XMIDI image: FORM "XMID" with one EVNT chunk of a note and a program.
const Bytes SONG = text("FORM") + Bytes{0, 0, 0, 22} + text("XMID") + text("EVNT") +
                   Bytes{0, 0, 0, 10, 0xC0, 0x05, 0x90, 60, 100, 0x78, 0x78, 0xFF, 0x2F, 0x00};

TEST_F(Miles, SequenceRoutines) {
    put_bytes(FILE_IMAGE, SONG);
    uint32_t sequence = call(miles_allocate_sequence);
    call(miles_set_sequence_loop_count, {sequence, 5});  // no song yet: nothing to change
    EXPECT_FALSE(audio().sequence);

    c.trace_services = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(miles_load_sequence, {sequence, FILE_IMAGE, 0}), 1u);
    EXPECT_EQ(call(miles_load_sequence, {sequence, FILE_IMAGE + 1, 0}), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              fmt::format("  miles song 0 at {:#x}: 2 events, 1 seconds\n"
                          "  Miles: the song at {:#x} can't be read\n",
                          FILE_IMAGE, FILE_IMAGE + 1));
    ASSERT_TRUE(audio().sequence);
    EXPECT_EQ(audio().sequence->total_ticks, 120u);

    call(miles_resume_sequence, {sequence});  // loaded, so ended: no resume
    EXPECT_FALSE(audio().sequence->running);
    call(miles_start_sequence, {sequence});
    EXPECT_EQ(sequence_status(c), std::pair(true, false));
    call(miles_pause_sequence, {sequence});
    EXPECT_EQ(sequence_status(c), std::pair(false, false));
    call(miles_resume_sequence, {sequence});
    EXPECT_EQ(sequence_status(c), std::pair(true, false));

    call(miles_set_sequence_loop_count, {sequence, 0});
    EXPECT_FALSE(audio().sequence->loop_limited);
    EXPECT_EQ(audio().sequence->loops_left, 0xFFFFFFFFu);
    call(miles_set_sequence_loop_count, {sequence, 3});
    EXPECT_TRUE(audio().sequence->loop_limited);
    EXPECT_EQ(audio().sequence->loops_left, 2u);

    struct {
        uint32_t volume, fade;
        float now;
        bool fading;
    } volumes[] = {{200, 0, 1.0f, false}, {0xFFFFFFFBu, 0xFFFFFFFFu, 0.0f, false}, {127, 100, 0.0f, true}};
    for (const auto& v : volumes) {
        call(miles_set_sequence_volume, {sequence, v.volume, v.fade});
        EXPECT_EQ(audio().sequence->volume, v.now) << v.volume;
        EXPECT_EQ(audio().sequence->fade.has_value(), v.fading) << v.volume;
    }

    call(miles_end_sequence, {sequence});
    EXPECT_EQ(sequence_status(c), std::pair(false, true));
}

TEST(MilesRows, EveryEditionAtItsOwnAddresses) {
    // The sk_3dfx addresses, written down independently of the offsets.
    const std::pair<uint32_t, GuestRoutine> sk_3dfx[] = {
        {0x10A9880, return_zero},
        {0x10AA110, miles_set_sequence_loop_count},
        {0x10AA1D0, miles_set_sequence_volume},
        {0x10AA370, miles_end_sequence},
        {0x10AA420, miles_resume_sequence},
        {0x10AA4D0, miles_pause_sequence},
        {0x10AA580, miles_start_sequence},
        {0x10AA630, miles_load_sequence},
        {0x10AA750, miles_end_sequence},
        {0x10AA800, miles_allocate_sequence},
        {0x10AA900, return_zero},
        {0x10AAAC0, miles_open_driver},
        {0x10ABC70, miles_set_master_volume},
        {0x10AC130, miles_sample_status},
        {0x10AC300, miles_set_sample_loop_count},
        {0x10AC3C0, miles_set_sample_pan},
        {0x10AC480, miles_set_sample_volume},
        {0x10AC540, miles_set_sample_rate},
        {0x10AC600, miles_end_sample},
        {0x10AC810, miles_start_sample},
        {0x10AC990, miles_set_sample_address},
        {0x10ACA60, miles_set_sample_file},
        {0x10ACB80, miles_init_sample},
        {0x10ACC30, miles_release_sample},
        {0x10ACE00, miles_allocate_sample},
        {0x10ACF00, return_zero},
        {0x10AD0C0, miles_open_driver},
    };
    ASSERT_EQ(MILES_ROWS_SK_3DFX.size(), std::size(sk_3dfx));
    for (std::size_t i = 0; i < std::size(sk_3dfx); ++i) {
        EXPECT_EQ(MILES_ROWS_SK_3DFX[i].address, sk_3dfx[i].first) << i;
        EXPECT_EQ(MILES_ROWS_SK_3DFX[i].routine, sk_3dfx[i].second) << i;
    }

    const std::pair<const std::array<RoutineEntry, 27>*, uint32_t> editions[] = {
        {&MILES_ROWS_SK_3DFX, 0x10A9880}, {&MILES_ROWS_SK_3DFX_1_1, 0x20A8790}, {&MILES_ROWS_SK, 0x3098A60},
        {&MILES_ROWS_SK_1_1, 0x4098280}, {&MILES_ROWS_SK_DE, 0x5091530},
    };
    for (const auto& [rows, origin] : editions) {
        int zero_rows = 0;
        for (std::size_t i = 0; i < rows->size(); ++i) {
            EXPECT_EQ((*rows)[i].address - origin, sk_3dfx[i].first - 0x10A9880) << std::hex << origin;
            EXPECT_EQ((*rows)[i].routine, sk_3dfx[i].second);
            zero_rows += (*rows)[i].routine == return_zero;
        }
        EXPECT_EQ(zero_rows, 3);
    }
}

}  // namespace

namespace {

// Whatever links the Miles routines carries the built-in bank, so a song the
// game loads is heard through FluidSynth.
TEST_F(Miles, SongIsHeardThroughTheBuiltInBank) {
    audio().synth.reset();
    put_bytes(FILE_IMAGE, SONG);
    uint32_t sequence = call(miles_allocate_sequence);
    ASSERT_EQ(call(miles_load_sequence, {sequence, FILE_IMAGE, 0}), 1u);
    ASSERT_TRUE(audio().synth) << "no synthesizer over the built-in bank";
    call(miles_start_sequence, {sequence});
    mix_frames(22050);
    EXPECT_GT(audio().music_peak, 0.01f);
    EXPECT_FLOAT_EQ(audio().sound_peak, 0.0f);

    call(miles_end_sequence, {sequence});
    mix_frames(4 * 44100);  // the release and the reverb die away
    audio().music_peak = 0;
    mix_frames(22050);
    EXPECT_LT(audio().music_peak, 0.001f);
}

}  // namespace

namespace {

// The rows as an edition's routine table puts them in the routine map: the
// game's computed calls of its own Miles addresses reach the replacements.
TEST_F(Miles, ComputedCallsThroughTheRoutineMap) {
    c.routines.reserve(MILES_ROWS_SK.size());
    for (const RoutineEntry& row : MILES_ROWS_SK) c.routines.insert(row.address, row.routine);
    auto guest_call = [&](uint32_t address, std::initializer_list<uint32_t> args) {
        const uint32_t esp = c.esp;
        for (auto it = args.end(); it != args.begin();) guest_push(c, *--it);
        guest_push(c, RETURN);
        dispatch_guest_call(c, address);
        EXPECT_EQ(c.next_eip, RETURN);
        c.esp = esp;
        return c.eax;
    };
    put_bytes(DATA, Bytes(100, 192));
    const uint32_t sample = guest_call(MILES_ORIGIN_SK + 0x3580, {});  // allocate
    guest_call(MILES_ORIGIN_SK + 0x3110, {sample, DATA, 100});          // its data
    guest_call(MILES_ORIGIN_SK + 0x2F90, {sample});                     // start
    EXPECT_EQ(guest_call(MILES_ORIGIN_SK + 0x28B0, {sample}), 4u);      // playing
    c.eax = 0x5555;
    EXPECT_EQ(guest_call(MILES_ORIGIN_SK + 0x3680, {}), 0u);            // a return_zero row
    mix_frames(1);
    EXPECT_FLOAT_EQ(captured()[0], 0.5f);
}

}  // namespace

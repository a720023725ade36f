// Hand-written routines that stand in for entries of the Miles sound library
// inside the game's executable.  They keep what the game can see (sample
// handles and their parameters, the master volume) and hand the sound to the
// mixer's sample channels and to the XMIDI sequencer.  They are known by
// guest address only: each edition's rows sit at fixed distances from its
// Miles origin.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"

// Every replacement is a cdecl routine of the game: arguments at ESP + 4 on,
// the result in EAX, only the return address popped.
void miles_open_driver(GuestContext& c);
void miles_allocate_sequence(GuestContext& c);
void miles_load_sequence(GuestContext& c);
void miles_start_sequence(GuestContext& c);
void miles_pause_sequence(GuestContext& c);
void miles_resume_sequence(GuestContext& c);
void miles_end_sequence(GuestContext& c);
void miles_set_sequence_volume(GuestContext& c);
void miles_set_sequence_loop_count(GuestContext& c);
void miles_allocate_sample(GuestContext& c);
void miles_release_sample(GuestContext& c);
void miles_init_sample(GuestContext& c);
void miles_set_sample_file(GuestContext& c);
void miles_set_sample_address(GuestContext& c);
void miles_start_sample(GuestContext& c);
void miles_end_sample(GuestContext& c);
void miles_set_sample_rate(GuestContext& c);
void miles_set_sample_volume(GuestContext& c);
void miles_set_sample_pan(GuestContext& c);
void miles_set_sample_loop_count(GuestContext& c);
void miles_sample_status(GuestContext& c);
void miles_set_master_volume(GuestContext& c);

// What the game set for one sample handle.
struct SampleParams {
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t channels = 1;
    uint32_t bits = 8;
    uint32_t rate = 11025;
    uint32_t volume = 127;  // 0..127
    uint32_t pan = 64;      // 0..127, 64 centre
    uint32_t loop_count = 1;
    bool playing = false;  // what the game asked for; the mixer knows whether it still sounds

    bool operator==(const SampleParams&) const = default;
};

// The handle's parameters, or the defaults for an unknown handle.
SampleParams miles_sample_params(uint32_t handle);
void miles_store_sample_params(uint32_t handle, const SampleParams& params);
// Hands the sample's volume and pan, scaled by the master volume, to its channel.
void miles_apply_volume(GuestContext& c, uint32_t handle, const SampleParams& params);
uint32_t miles_master_volume();
// Forgets every handle and restores master volume 127, as at the start of a
// process; for tests that run several games in one process.
void miles_reset_state();

// Miles origins (the lowest replaced address) of the five editions.
inline constexpr uint32_t MILES_ORIGIN_SK_3DFX = 0x10A9880;
inline constexpr uint32_t MILES_ORIGIN_SK_3DFX_1_1 = 0x20A8790;
inline constexpr uint32_t MILES_ORIGIN_SK = 0x3098A60;
inline constexpr uint32_t MILES_ORIGIN_SK_1_1 = 0x4098280;
inline constexpr uint32_t MILES_ORIGIN_SK_DE = 0x5091530;

struct MilesReplacement {
    uint32_t offset;  // from the edition's Miles origin
    GuestRoutine routine;
};

// The replaced entries in ascending order: 24 rows of the 22 routines and 3
// of the shared return_zero.
inline constexpr std::array<MilesReplacement, 27> MILES_REPLACEMENTS{{
    {0x0, return_zero},
    {0x890, miles_set_sequence_loop_count},
    {0x950, miles_set_sequence_volume},
    {0xAF0, miles_end_sequence},
    {0xBA0, miles_resume_sequence},
    {0xC50, miles_pause_sequence},
    {0xD00, miles_start_sequence},
    {0xDB0, miles_load_sequence},
    {0xED0, miles_end_sequence},
    {0xF80, miles_allocate_sequence},
    {0x1080, return_zero},
    {0x1240, miles_open_driver},
    {0x23F0, miles_set_master_volume},
    {0x28B0, miles_sample_status},
    {0x2A80, miles_set_sample_loop_count},
    {0x2B40, miles_set_sample_pan},
    {0x2C00, miles_set_sample_volume},
    {0x2CC0, miles_set_sample_rate},
    {0x2D80, miles_end_sample},
    {0x2F90, miles_start_sample},
    {0x3110, miles_set_sample_address},
    {0x31E0, miles_set_sample_file},
    {0x3300, miles_init_sample},
    {0x33B0, miles_release_sample},
    {0x3580, miles_allocate_sample},
    {0x3680, return_zero},
    {0x3840, miles_open_driver},
}};

// An edition's replacement rows at its own addresses, ready to merge into
// its routine table.
constexpr std::array<RoutineEntry, MILES_REPLACEMENTS.size()> miles_rows(uint32_t origin) {
    std::array<RoutineEntry, MILES_REPLACEMENTS.size()> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {origin + MILES_REPLACEMENTS[i].offset, MILES_REPLACEMENTS[i].routine};
    return rows;
}

inline constexpr auto MILES_ROWS_SK_3DFX = miles_rows(MILES_ORIGIN_SK_3DFX);
inline constexpr auto MILES_ROWS_SK_3DFX_1_1 = miles_rows(MILES_ORIGIN_SK_3DFX_1_1);
inline constexpr auto MILES_ROWS_SK = miles_rows(MILES_ORIGIN_SK);
inline constexpr auto MILES_ROWS_SK_1_1 = miles_rows(MILES_ORIGIN_SK_1_1);
inline constexpr auto MILES_ROWS_SK_DE = miles_rows(MILES_ORIGIN_SK_DE);

// The static description of the one game the runtime runs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cpu/guest_context.h"

struct EditionFile {
    std::string_view key;     // file name or relative path, optionally "@" and a variant word
    std::string_view digest;  // SHA-256 as 64 lower-case hexadecimal digits; empty when unknown
    std::string_view label;
    uint32_t load_base = 0;
    bool starts_edition = false;
    uint64_t size = 0;  // the file's size in bytes; 0 when unknown
};

// How an edition's executable is told by its code (loader/edition_marks.h):
// the edition whose first file has this key calls or points at routines at
// `routine_base` plus each of the descriptor's `edition_mark_offsets`, and
// calls its gate (0: none), once moved to its load base.
struct EditionMarks {
    std::string_view key;
    uint32_t routine_base = 0;
    uint32_t gate = 0;
};

struct AdvancedOption {
    std::string_view key;
    uint32_t guest_address = 0;  // 0: passed as a command word; else 1 is stored there
    std::string_view label;
};

struct Renderer {
    std::string_view executable;
    std::string_view label;
};

struct Language {
    std::string_view word;
    std::string_view label;
};

struct ModOption {
    std::string_view name;
    std::string_view label;
    bool on_by_default = false;
    bool on_advanced_page = false;
};

struct CdAudioSource {
    std::string_view track_prefix;
    uint32_t guest_address = 0;
    uint32_t value = 0;
};

struct RegistryDefault {
    std::string_view value_name;
    std::string_view value_text;  // "dword:" and a decimal number, else a string
};

struct GameDescriptor {
    std::string_view title;
    std::string_view version;
    std::string_view description;
    std::string_view default_command;
    std::span<const AdvancedOption> advanced_options;
    std::span<const Renderer> renderers;
    std::span<const Language> languages;
    std::span<const ModOption> mod_options;
    std::span<const EditionFile> edition_files;
    std::span<const RoutineTable> routine_tables;  // one per edition file, same order
    std::span<const uint8_t> icon;                 // 64 x 64 RGBA, top row first
    std::span<const CdAudioSource> cd_audio_sources;
    std::span<const RegistryDefault> registry_defaults;
    std::string_view volume_label;
    std::span<const std::string_view> disc_folders;
    std::span<const uint32_t> cd_track_starts;
    // What the user does to get translated code for an edition this build
    // has none for (it ends a sentence).
    std::string_view rebuild_hint;
    // Where a module holds no translated code, and so no digest, these tell
    // whether the user's file is that edition (its code is missing from the
    // build) or no edition at all (a different version).  Empty: never.
    std::span<const EditionMarks> edition_marks;
    std::span<const uint32_t> edition_mark_offsets;
    // A folder beside the program that holds the files it was made from
    // (add_guest_program's copy of its program file), looked in for the
    // game's files when no folder is given.  Empty: none.
    std::string_view files_folder;
};

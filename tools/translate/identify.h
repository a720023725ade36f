// Telling editions of one executable apart: each edition has routines at
// known addresses (its Miles entries at fixed distances from its Miles
// origin, and for the 3dfx editions the Glide gate), which the file's own
// code calls.  The file is moved to each candidate's load base and the
// candidate whose addresses its calls and pointers reach wins (the
// runtime's identify_by_marks, which the runtime also uses).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/image.h"

struct EditionCandidate {
    std::string name;   // the module: "sk_3dfx", "sk", ...
    std::string key;    // the edition file's key: "SK.EXE@de"
    std::string label;  // what the user calls it
    uint32_t load_base = 0;
    uint32_t miles_origin = 0;
    uint32_t glide_gate = 0;  // 0: the edition has none
};

struct EditionTable {
    std::vector<EditionCandidate> editions;
    std::vector<uint32_t> miles_offsets;        // of the Miles entries from the origin, ascending
    std::vector<uint32_t> return_zero_offsets;  // those of them whose row is return_zero

    const EditionCandidate* find(const std::string& name) const;
};

// Reads the table: lines "edition NAME KEY LOAD_BASE MILES_ORIGIN GATE|- LABEL...",
// one line "miles_offsets OFFSET..." and one "return_zero_offsets OFFSET...";
// "#" starts a comment.
bool read_edition_table(const std::string& path, EditionTable& out, std::string& error);

struct Identification {
    const EditionCandidate* edition = nullptr;  // none when no candidate is clear
    std::string report;                         // one line: what was found for each candidate
};

// Which of the candidates that share the file's name (`file_name`, compared
// ignoring case) the image is.
Identification identify_edition(const LoadedImage& image, const std::string& file_name, const EditionTable& table);

// Telling an executable's edition by its code rather than by its digest:
// each edition has routines at known addresses (at its load base) that its
// own code calls or points at, and some a gate that it calls.  The build
// tells the user's file this way before it translates it; the runtime does
// when an edition's module holds no translated code, and so no digest to
// compare with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "loader/editions.h"
#include "pe/image.h"

// One candidate edition: the image is moved to `load_base`, and its marks
// are the routines at `routine_base` plus each offset and the gate.
struct EditionCodeMarks {
    uint32_t load_base = 0;
    uint32_t routine_base = 0;
    std::span<const uint32_t> routine_offsets;
    uint32_t gate = 0;  // 0: the edition has none
};

struct EditionMarkScore {
    std::size_t routines_reached = 0;
    std::size_t gate_calls = 0;
    bool enough = false;  // more than half of the routines, and the gate called twice where there is one
};

struct EditionMarkResult {
    std::vector<EditionMarkScore> scores;  // one per candidate, in order
    std::optional<std::size_t> edition;    // the candidate that scores best alone, when one does
};

EditionMarkResult identify_by_marks(const LoadedImage& image, std::span<const EditionCodeMarks> candidates);

// The descriptor's edition (among those whose executable has the file's
// name) that the file is by its code; none when the descriptor has no marks,
// the file can't be read or loaded, or no edition is clear.
std::optional<Edition> recognise_edition(const GameDescriptor& d, const std::filesystem::path& file);

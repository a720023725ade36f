// Small images built in place for the translator's tests, and a module as
// the writer sees one: discovered from its own seeds, with its routines'
// summaries.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "callee_flags.h"
#include "discovery.h"
#include "pe/image.h"

inline LoadedImage image_of(std::vector<uint8_t> bytes, uint32_t base = 0x400000) {
    LoadedImage image;
    image.base = base;
    image.entry = base;
    image.sections.push_back({base, base + static_cast<uint32_t>(bytes.size()), true});
    image.image = ImageBytes(std::span<const uint8_t>(bytes));
    return image;
}

// The image discovered from its own seeds (and what `adjust` adds to them),
// and its routines' flag and register summaries.
struct SummarisedModule {
    LoadedImage image;
    CodeReader code{image};
    DiscoveryInput input;
    Discovery d;
    std::vector<bool> any_ds;
    CalleeFlagsMap callees;
    CalleeRegistersMap registers;

    // `computed_call_flags`: the switch of that name.
    explicit SummarisedModule(std::vector<uint8_t> bytes,
                              const std::function<void(DiscoveryInput&, uint32_t base)>& adjust = {},
                              bool computed_call_flags = true)
        : image(image_of(std::move(bytes))), input(image_seeds(code)) {
        if (adjust) adjust(input, image.base);
        d = discover(code, input);
        any_ds.assign(d.units.size(), false);
        callees = summarise_callee_flags(code, d, open_entries(d, input, computed_call_flags));
        registers = summarise_callee_registers(code, d, open_entries(d, input));
    }
};

// One relocation, of the entry point: an image that has relocations.
inline void relocatable(DiscoveryInput& input, uint32_t base) { input.relocations.emplace_back(base + 0x100, base); }

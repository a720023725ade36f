// The translator's decoding and discovery on LE and PE files: what is found
// must be consistent (every unit's instructions in code and in order, every
// entry in the unit that holds it), and the first units of what is found
// are emitted.  libFuzzer's time and memory caps bound each input's run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "discovery.h"
#include "emit.h"
#include "image_checks.h"
#include "segments.h"

namespace {

// Emission is slow under the sanitizers: a taste of it, not every unit.
constexpr std::size_t EMITTED_INSTRUCTIONS = 100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    std::optional<LoadedImage> image = load_pe(bytes, FUZZ_MAX_IMAGE_SIZE);
    if (!image) image = load_le(bytes, FUZZ_MAX_IMAGE_SIZE);
    if (!image) return 0;

    CodeReader code(*image);
    const DiscoveryInput input = image_seeds(code);
    const Discovery d = discover(code, input);
    for (std::size_t i = 0; i < d.units.size(); ++i) {
        const Unit& u = d.units[i];
        IMAGE_CHECK(!u.entries.empty() && std::is_sorted(u.entries.begin(), u.entries.end()));
        IMAGE_CHECK(std::adjacent_find(u.insns.begin(), u.insns.end(), std::greater_equal<>()) == u.insns.end());
        IMAGE_CHECK(std::adjacent_find(u.labels.begin(), u.labels.end(), std::greater_equal<>()) == u.labels.end());
        for (uint32_t a : u.insns) IMAGE_CHECK(code.in_code(a));
        for (uint32_t l : u.labels) IMAGE_CHECK(u.holds(l));
        for (uint32_t e : u.entries) IMAGE_CHECK(d.unit_of.at(e) == i && u.has_label(e));
    }
    for (auto& [jump, targets] : d.jump_tables)
        for (uint32_t t : targets) IMAGE_CHECK(code.in_code(t));

    const std::vector<bool> any_ds = any_ds_units(code, d, true);
    // The routines' summaries, as the writer makes them; every register
    // summary reads and returns ESP.
    const OpenEntries open = open_entries(d, input);
    const CalleeFlagsMap flags = summarise_callee_flags(code, d, open);
    const CalleeRegistersMap registers = summarise_callee_registers(code, d, open);
    for (auto& [entry, summary] : registers.entries)
        IMAGE_CHECK((summary.reads & summary.returns & REGISTER_ESP) && !(summary.kills & REGISTER_ESP));
    std::size_t emitted = 0;
    for (std::size_t i = 0; i < d.units.size() && emitted < EMITTED_INSTRUCTIONS; ++i) {
        Emitter(code, d, i, any_ds, EmitOptions{}, &flags, &registers).emit();
        code.forget();
        emitted += d.units[i].insns.size();
    }
    return 0;
}

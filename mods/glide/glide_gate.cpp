#include "glide/glide_gate.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "host/glide/glide.h"
#include "host/mod/guest_strings.h"
#include "sys/fatal.h"

namespace {

constexpr uint8_t kCallOpcode = 0xE8;
constexpr uint32_t kSlotSize = 5;
constexpr uint32_t kWindowSize = 0x1000000;  // the 16 MiB window the edition's image lies in
// The first name of the game's table, with its terminating zero byte.
constexpr char kFirstName[] = "_GRAADRAWLINE@8";
constexpr std::size_t kFirstNameBytes = sizeof kFirstName;  // 16
// A table is taken only when this many entries after the match also point
// at Glide names: one stray word holding the string's address is not a
// table.
constexpr uint32_t kEntriesChecked = 3;
constexpr uint32_t kLongestName = 64;

// Where a gate's slot table starts and where the game's table of names is,
// found on the first call through the gate.
struct GateTables {
    uint32_t first_slot = 0, names = 0;
};

struct GlideGateCache {
    std::mutex mutex;
    std::unordered_map<uint32_t, GateTables> gates;
};

GlideGateCache& glide_gate_cache() {
    static GlideGateCache cache;
    return cache;
}

// The game variable each edition's gate sets on a buffer swap, so that the
// game's own frame counting sees the swap.
struct SwapFlag {
    uint32_t gate;
    uint32_t address;
    bool ds_relative;
};
constexpr SwapFlag kSwapFlags[] = {
    {SK_3DFX_GLIDE_GATE, 0x117349Cu, true},
    {SK_3DFX_1_1_GLIDE_GATE, 0x21733BCu, false},
};

bool calls_gate(const GuestContext& c, uint32_t slot, uint32_t gate) {
    return load_u8(c, slot) == kCallOpcode &&
           slot + kSlotSize + static_cast<uint32_t>(guest_load<int32_t>(c, slot + 1)) == gate;
}

// A Glide name as the game's table spells it: "_GR" or "_GU", capitals,
// digits and underscores, then "@" and the argument bytes.
bool is_glide_name(const GuestContext& c, uint32_t address) {
    char text[kLongestName + 1];
    for (uint32_t i = 0; i <= kLongestName; ++i) text[i] = static_cast<char>(load_u8(c, address + i));
    if (std::strncmp(text, "_GR", 3) != 0 && std::strncmp(text, "_GU", 3) != 0) return false;
    uint32_t i = 3;
    while (i < kLongestName && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= '0' && text[i] <= '9') ||
                                text[i] == '_'))
        ++i;
    if (text[i] != '@') return false;
    const uint32_t digits = ++i;
    while (i < kLongestName && text[i] >= '0' && text[i] <= '9') ++i;
    return i > digits && text[i] == '\0';
}

bool names_follow(const GuestContext& c, uint32_t table) {
    for (uint32_t k = 1; k <= kEntriesChecked; ++k)
        if (!is_glide_name(c, load_u32(c, table + 4 * k))) return false;
    return true;
}

GateTables find_gate_tables(const GuestContext& c, uint32_t slot, uint32_t gate) {
    GateTables t;
    t.first_slot = slot;
    while (calls_gate(c, t.first_slot - kSlotSize, gate)) t.first_slot -= kSlotSize;

    const uint32_t window = slot & 0xFF000000u;
    const uint8_t* base = guest_ptr(c, window);
    const uint8_t* end = base + kWindowSize - 1;
    const uint8_t* found = std::search(base, end, kFirstName, kFirstName + kFirstNameBytes);
    if (found == end) fatal_error("Glide's names weren't found in the program");
    const uint32_t name = window + static_cast<uint32_t>(found - base);

    for (uint32_t offset = 0; offset < kWindowSize; offset += 4) {
        if (load_u32(c, window + offset) != name) continue;
        if (!names_follow(c, window + offset)) continue;
        t.names = window + offset;
        return t;
    }
    fatal_error("Glide's table of names wasn't found in the program");
}

}  // namespace

void glide_gate(GuestContext& c, uint32_t gate) {
    const uint32_t slot = guest_pop(c) - kSlotSize;

    GateTables tables;
    bool cached;
    {
        std::lock_guard lock(glide_gate_cache().mutex);
        auto it = glide_gate_cache().gates.find(gate);
        cached = it != glide_gate_cache().gates.end();
        if (cached) tables = it->second;
    }
    if (!cached) {
        tables = find_gate_tables(c, slot, gate);
        std::lock_guard lock(glide_gate_cache().mutex);
        glide_gate_cache().gates.emplace(gate, tables);
    }

    const uint32_t index = (slot - tables.first_slot) / kSlotSize;
    const std::string name = read_guest_cstr(c, load_u32(c, tables.names + 4 * index));

    if (name == "_GRBUFFERSWAP@4")
        for (const SwapFlag& flag : kSwapFlags)
            if (flag.gate == gate) {
                const uint32_t address = flag.address + (flag.ds_relative ? c.segment_base[SEG_DS] : 0);
                if (load_u32(c, address) == 0) store_u32(c, address, 1);
            }

    HleHandler handler = glide_proc_address(name);
    if (handler == nullptr) fatal_error(fmt::format("the runtime doesn't have Glide's {} yet", name));
    if (c.trace_services)
        fmt::print("glide {} {:x} {:x} {:x} {:x} {:x} {:x}\n", name, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3),
                   stack_arg(c, 4), stack_arg(c, 5), stack_arg(c, 6));
    handler(c);
}

// Discovery: which guest addresses are entered from outside a routine, which
// instructions each routine reaches, where its blocks begin, and which
// routines share code and so become one body with several entries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decoder.h"
#include "isa.h"

// Why an address is an entry; the report counts them.
enum class EntryOrigin : uint8_t { entry_point, export_, relocation, immediate, call, interrupt_table, extra };

// One generated unit: a single-entry routine, or a body with several entry
// labels (each with its own stub).
struct Unit {
    std::vector<uint32_t> entries;  // ascending
    std::vector<uint32_t> labels;   // ascending: every block start, the entries included
    std::vector<uint32_t> insns;    // ascending: every instruction the unit holds

    bool is_body() const { return entries.size() > 1; }
    uint32_t id() const { return entries.front(); }
    bool has_label(uint32_t a) const { return std::binary_search(labels.begin(), labels.end(), a); }
    bool holds(uint32_t a) const { return std::binary_search(insns.begin(), insns.end(), a); }
};

struct Discovery {
    std::vector<Unit> units;                   // ascending by first entry
    std::map<uint32_t, std::size_t> unit_of;   // entry address -> index into units
    std::map<uint32_t, EntryOrigin> entries;   // every entry and why
    std::map<uint32_t, std::vector<uint32_t>> jump_tables;  // computed jump -> its table's targets
    // Table jumps bounded only by what computed their index, whose table
    // was cut where another named address begins: an index past the cut,
    // should the program's table be longer, takes the label loop to any
    // label, or leaves the routine.
    std::set<uint32_t> cut_tables;
    std::vector<uint32_t> unresolved;          // computed jumps with no table found
    std::vector<uint32_t> computed_calls;
    std::map<std::string, std::size_t> untranslated;  // stop name -> reachable sites
    // Code that runs past the bytes the file holds for its section, into the
    // zero fill the loader adds, which is no code: the section's name and
    // the lowest address reached there.
    std::map<std::string, uint32_t> zero_fill_reached;
    // Relocations that made no entry: displacements of memory operands,
    // and targets whose bytes can't be a routine.
    std::size_t relocations_to_operands = 0, relocations_to_data = 0;
    // Replaced routines: guest address -> the replacement's C++ expression.
    std::map<uint32_t, std::string> replacements;

    // Entries whose routine can't return: every path ends in a stop, in a
    // call of such a routine or in a jump to one.  Code after a call of one
    // is no part of the caller (compiled code puts the next routine, or
    // another routine's cold blocks, right after a call that doesn't
    // return).
    std::set<uint32_t> without_return;

    bool is_replaced(uint32_t address) const { return replacements.contains(address); }
    bool call_returns(uint32_t target) const { return !without_return.contains(target); }
    bool is_entry(uint32_t address) const { return unit_of.contains(address); }
    const Unit& unit_for(uint32_t entry) const { return units[unit_of.at(entry)]; }
};

struct DiscoveryInput {
    std::vector<std::pair<uint32_t, EntryOrigin>> seeds;
    // Relocation sites and the addresses in code they hold: entries unless
    // the site lies in a jump table, is a memory operand's displacement or
    // the target can't be code.
    std::vector<std::pair<uint32_t, uint32_t>> relocations;
    // Routines replaced by hand-written ones, which return whatever the
    // guest code would do.
    std::set<uint32_t> replaced;
    // The image imports or exports routines: other guest modules may call
    // into it, and be called by it.
    bool linked = false;
    // Where there are no relocations into code (an image without
    // relocations), the addresses the code takes are the 32-bit
    // immediates of MOV and PUSH (a window procedure stored into its
    // class, a dialog procedure pushed for the call that opens the dialog):
    // with this, those naming code are taken as relocation targets are.
    bool immediates = false;
};

// The seeds every image gives: its entry point, exports, relocation targets
// in code and tables of one-instruction interrupt routines; `immediates`
// is the rule of DiscoveryInput::immediates.
DiscoveryInput image_seeds(CodeReader& code, bool immediates = true);

Discovery discover(CodeReader& code, const DiscoveryInput& input);

// Reads a file of extra entries: one hexadecimal address per line ("0x"
// optional), "#" starts a comment.  Gives false with a message on a bad line.
bool read_entry_file(const std::string& path, std::vector<uint32_t>& out, std::string& error);

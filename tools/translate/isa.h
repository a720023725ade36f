// What the translator knows about each instruction it meets: whether it is
// rendered, how it moves control, and which flags it reads and overwrites.
#pragma once

#include <cstdint>
#include <optional>

#include "decoder.h"

// Flag bits the flag analysis tracks (DF is always stored where written).
enum FlagBits : uint8_t {
    FLAG_CF = 1,
    FLAG_PF = 2,
    FLAG_ZF = 4,
    FLAG_SF = 8,
    FLAG_OF = 16,
    FLAGS_ALL = 31,
};

enum class Flow : uint8_t {
    next,           // goes on with the next instruction
    jump,           // direct unconditional jump to `target`
    branch,         // conditional jump to `target`, else the next instruction
    call,           // direct call of `target`, then the next instruction
    call_computed,  // call through a register or memory, then the next instruction
    jump_computed,  // jump through a register or memory
    ret,            // RET, RETF, IRETD
    stop,           // untranslated, undecodable or cut off: control ends here
};

struct InsnTraits {
    Flow flow = Flow::next;
    uint32_t target = 0;  // for jump, branch and call
    uint8_t reads = 0;    // flags the instruction observes
    uint8_t writes = 0;   // flags it overwrites on every execution
};

InsnTraits insn_traits(const Insn& insn);

// True when the emitter renders the instruction; false when generated code
// holds a stop naming it.
bool is_rendered(const Insn& insn);

// The flags a condition code of Jcc/SETcc/CMOVcc reads, by mnemonic.
uint8_t condition_reads(ZydisMnemonic mnemonic);

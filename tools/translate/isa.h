// What the translator knows about each instruction it meets: whether it is
// rendered, how it moves control, and which flags it reads and overwrites.
#pragma once

#include <cstdint>
#include <optional>

#include "decoder.h"

// How the instruction moves control and which flags it reads and overwrites.
InsnTraits insn_traits(const Insn& insn);

// True when the emitter renders the instruction; false when generated code
// holds a stop naming it.
bool is_rendered(const Insn& insn);

// LEA of a 32-bit register from itself alone, with 32-bit addresses
// (`lea esi, [esi+0]`): compilers' padding, which changes nothing.
bool is_self_lea(const Insn& insn);

// The flags a condition code of Jcc/SETcc/CMOVcc reads, by mnemonic.
uint8_t condition_reads(ZydisMnemonic mnemonic);

// The bit of the general register that holds r (AL, AX and EAX are all
// EAX's), or 0 for any other register.
uint8_t general_register_bit(ZydisRegister r);

// The register effects of an instruction (RegisterEffects); `operands`: all
// `count` of its operands, the hidden ones included.
RegisterEffects register_effects(const Insn& insn, const ZydisDecodedOperand* operands, int count);

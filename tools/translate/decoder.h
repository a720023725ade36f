// The translator's front end: decodes 32-bit x86 instructions out of a loaded
// image with Zydis, and classifies each one for discovery and emission.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Zydis/Zydis.h>

#include "address_map.h"
#include "pe/image.h"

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

// General-register bits, in the order of the context's fields.
enum RegisterBits : uint8_t {
    REGISTER_EAX = 1,
    REGISTER_ECX = 2,
    REGISTER_EDX = 4,
    REGISTER_EBX = 8,
    REGISTER_ESP = 16,
    REGISTER_EBP = 32,
    REGISTER_ESI = 64,
    REGISTER_EDI = 128,
    REGISTERS_ALL = 255,
};

// What an instruction does to the general registers as the emitter renders
// it: those whose value it may use (a part it keeps, a conditional write,
// an address it forms), and those it overwrites whole on every execution
// (never ESP).  An instruction that reaches code which may look at any
// register reads them all and overwrites none.
struct RegisterEffects {
    uint8_t reads = 0;
    uint8_t kills = 0;
};

enum class DecodeStatus : uint8_t {
    ok,
    invalid,  // the decoder rejects the bytes
    cut,      // the instruction runs past the end of its code section
};

struct Insn {
    uint32_t address = 0;
    uint8_t length = 0;
    DecodeStatus status = DecodeStatus::ok;
    ZydisDecodedInstruction z{};
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT_VISIBLE]{};
    RegisterEffects registers;

    uint32_t next() const { return address + length; }
    const ZydisDecodedOperand& op(int i) const { return ops[i]; }
    int operand_count() const { return z.operand_count_visible; }
    bool has(uint64_t attribute) const { return (z.attributes & attribute) != 0; }
};

// The name generated code gives an instruction it leaves out: the mnemonic
// with a capital first letter ("Movq", "Arpl"), or the reason the bytes
// aren't an instruction at all.
std::string instruction_name(const Insn& insn);

// What the translator keeps of every instruction it meets, without the
// decoded form: how it moves control, its flags and registers, its length.
struct InsnFacts {
    InsnTraits traits;
    RegisterEffects registers;
    uint8_t length = 0;
    DecodeStatus status = DecodeStatus::ok;
};

// Decodes instructions at absolute addresses of one image.  The facts of
// each instruction are kept for the whole run; a decoded instruction is
// kept only until forget(), so that the memory a run holds grows with
// the program by a few dozen bytes an instruction, and by a whole decoded
// one only for the unit being worked on.
class CodeReader {
public:
    explicit CodeReader(const LoadedImage& image);

    // True when the address lies in the bytes the file holds of an
    // executable section.
    bool in_code(uint32_t address) const;
    // The executable section whose zero fill (past the bytes the file holds
    // for it) holds the address, or null.
    const ImageSection* zero_fill_at(uint32_t address) const;
    // The section whose bytes from the file end inside the instruction at
    // the address, with its zero fill after them, or null.
    const ImageSection* cut_by_zero_fill(uint32_t address) const;
    // The instruction at an address in code (check in_code first), valid
    // until the next forget().
    const Insn& at(uint32_t address);
    // The same, decoded afresh and kept by nobody.
    Insn decode(uint32_t address) const;
    // What is known of the instruction at an address in code.
    const InsnFacts& facts(uint32_t address);
    // Drops the decoded instructions (their facts stay).
    void forget();

    const LoadedImage& image() const { return image_; }
    // The little-endian word the image holds at an address, if it holds one.
    std::optional<uint32_t> u32(uint32_t address) const;

private:
    const ImageSection* section_of(uint32_t address) const;

    const LoadedImage& image_;
    // The executable sections as disjoint spans in address order, each
    // address with the first section that lists it: finding an address's
    // section is a search, however many sections the image lists.
    struct Span {
        uint32_t start, end;
        const ImageSection* section;
    };
    std::vector<Span> spans_;
    ZydisDecoder decoder_{};
    std::map<uint32_t, std::unique_ptr<Insn>> decoded_;
    AddressMap<InsnFacts> facts_;
};

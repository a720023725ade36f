// The translator's front end: decodes 32-bit x86 instructions out of a loaded
// image with Zydis, and classifies each one for discovery and emission.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <Zydis/Zydis.h>

#include "pe/image.h"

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

    uint32_t next() const { return address + length; }
    const ZydisDecodedOperand& op(int i) const { return ops[i]; }
    int operand_count() const { return z.operand_count_visible; }
    bool has(uint64_t attribute) const { return (z.attributes & attribute) != 0; }
};

// The name generated code gives an instruction it leaves out: the mnemonic
// with a capital first letter ("Movq", "Arpl"), or the reason the bytes
// aren't an instruction at all.
std::string instruction_name(const Insn& insn);

// Decodes instructions at absolute addresses of one image, caching each.
class CodeReader {
public:
    explicit CodeReader(const LoadedImage& image);

    // True when the address lies in an executable section.
    bool in_code(uint32_t address) const;
    // The instruction at an address in code (check in_code first).
    const Insn& at(uint32_t address);
    const LoadedImage& image() const { return image_; }
    // The little-endian word the image holds at an address, if it holds one.
    std::optional<uint32_t> u32(uint32_t address) const;

private:
    const ImageSection* section_of(uint32_t address) const;

    const LoadedImage& image_;
    ZydisDecoder decoder_{};
    std::map<uint32_t, std::unique_ptr<Insn>> cache_;
};

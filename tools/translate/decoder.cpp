#include "decoder.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "isa.h"

std::string instruction_name(const Insn& insn) {
    switch (insn.status) {
        case DecodeStatus::invalid: return "Invalid opcode";
        case DecodeStatus::cut: return "Instruction cut off by the end of the code";
        case DecodeStatus::ok: break;
    }
    // The reserved no-operation opcodes (0F 0D, 0F 19 to 0F 1E) besides the
    // official multi-byte NOP.
    if (insn.z.mnemonic == ZYDIS_MNEMONIC_NOP && insn.z.opcode_map != ZYDIS_OPCODE_MAP_DEFAULT && insn.z.opcode != 0x1F)
        return "Reservednop";
    std::string name = ZydisMnemonicGetString(insn.z.mnemonic);
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

CodeReader::CodeReader(const LoadedImage& image) : image_(image) {
    ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    // Each section gets the parts of it that no section before it covers.
    // What is covered is kept merged (start -> end), so that every interval
    // a section walks over is merged away and the whole costs n log n.
    std::map<uint32_t, uint32_t> covered;
    for (const ImageSection& s : image_.sections) {
        if (!s.executable || s.start >= s.end) continue;
        uint32_t at = s.start, first = s.start, last = s.end;
        auto it = covered.upper_bound(at);
        if (it != covered.begin() && std::prev(it)->second >= at) --it;
        while (it != covered.end() && it->first <= s.end) {
            if (it->first > at) spans_.push_back({at, it->first, &s});
            at = std::max(at, it->second);
            first = std::min(first, it->first);
            last = std::max(last, it->second);
            it = covered.erase(it);
        }
        if (at < s.end) spans_.push_back({at, s.end, &s});
        covered[first] = last;
    }
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
}

const ImageSection* CodeReader::section_of(uint32_t address) const {
    auto after = std::upper_bound(spans_.begin(), spans_.end(), address,
                                  [](uint32_t a, const Span& span) { return a < span.start; });
    if (after == spans_.begin()) return nullptr;
    const Span& span = *std::prev(after);
    return address < span.end ? span.section : nullptr;
}

// Code is what the file holds of an executable section: the zero fill the
// loader adds after it is none.
bool CodeReader::in_code(uint32_t address) const {
    const ImageSection* section = section_of(address);
    return section && address < section->file_end();
}

const ImageSection* CodeReader::zero_fill_at(uint32_t address) const {
    const ImageSection* section = section_of(address);
    return section && address >= section->file_end() ? section : nullptr;
}

const ImageSection* CodeReader::cut_by_zero_fill(uint32_t address) const {
    const ImageSection* section = section_of(address);
    if (!section || address >= section->file_end() || section->file_end() == section->end) return nullptr;
    return decode(address).status == DecodeStatus::cut ? section : nullptr;
}

Insn CodeReader::decode(uint32_t address) const {
    Insn insn;
    insn.address = address;
    const ImageSection* section = section_of(address);
    // The bytes this instruction may use: up to the end of its section's
    // bytes from the file and of the image's stored bytes, whichever comes
    // first.
    uint64_t offset = uint64_t(address) - image_.base;
    uint64_t available = 0;
    if (section && address < section->file_end() && offset < image_.image.size())
        available = std::min<uint64_t>(uint64_t(section->file_end()) - address, image_.image.size() - offset);
    ZydisDecodedOperand all[ZYDIS_MAX_OPERAND_COUNT];
    ZyanStatus status = available == 0 ? ZYDIS_STATUS_NO_MORE_DATA
                                       : ZydisDecoderDecodeFull(&decoder_, image_.image.data() + offset,
                                                                available, &insn.z, all);
    if (ZYAN_SUCCESS(status)) {
        insn.length = insn.z.length;
        for (int i = 0; i < insn.z.operand_count_visible && i < ZYDIS_MAX_OPERAND_COUNT_VISIBLE; ++i)
            insn.ops[i] = all[i];
        insn.registers = register_effects(insn, all, insn.z.operand_count);
    } else {
        // Bytes that can't be decoded take one byte, so that the code around
        // them stays addressable; running into them is a stop.
        insn.status = status == ZYDIS_STATUS_NO_MORE_DATA ? DecodeStatus::cut : DecodeStatus::invalid;
        insn.length = 1;
        insn.z = {};
    }
    return insn;
}

const Insn& CodeReader::at(uint32_t address) {
    auto found = decoded_.find(address);
    if (found != decoded_.end()) return *found->second;
    return *decoded_.emplace(address, std::make_unique<Insn>(decode(address))).first->second;
}

const InsnFacts& CodeReader::facts(uint32_t address) {
    if (const InsnFacts* known = facts_.find(address)) return *known;
    const Insn insn = decode(address);
    InsnFacts f;
    f.traits = insn_traits(insn);
    f.registers = insn.registers;
    f.length = insn.length;
    f.status = insn.status;
    return *facts_.emplace(address, f).first;
}

void CodeReader::forget() { decoded_.clear(); }

std::optional<uint32_t> CodeReader::u32(uint32_t address) const {
    uint64_t offset = uint64_t(address) - image_.base;
    if (address < image_.base || offset + 4 > image_.image.size()) return std::nullopt;
    const uint8_t* p = image_.image.data() + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

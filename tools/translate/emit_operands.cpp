// Operands: register parts of the context's fields, guest memory at formed
// addresses with their segment bases, immediates.
#include "emit.h"

namespace {

struct RegPart {
    const char* field;
    unsigned bits;
    unsigned shift;  // 8 for AH, CH, DH, BH
};

const char* const FIELDS[8] = {"c.eax", "c.ecx", "c.edx", "c.ebx", "c.esp", "c.ebp", "c.esi", "c.edi"};

std::optional<RegPart> reg_part(ZydisRegister r) {
    if (r >= ZYDIS_REGISTER_EAX && r <= ZYDIS_REGISTER_EDI) return RegPart{FIELDS[r - ZYDIS_REGISTER_EAX], 32, 0};
    if (r >= ZYDIS_REGISTER_AX && r <= ZYDIS_REGISTER_DI) return RegPart{FIELDS[r - ZYDIS_REGISTER_AX], 16, 0};
    if (r >= ZYDIS_REGISTER_AL && r <= ZYDIS_REGISTER_BL) return RegPart{FIELDS[r - ZYDIS_REGISTER_AL], 8, 0};
    if (r >= ZYDIS_REGISTER_AH && r <= ZYDIS_REGISTER_BH) return RegPart{FIELDS[r - ZYDIS_REGISTER_AH], 8, 8};
    return std::nullopt;
}

}  // namespace

int segment_index(ZydisRegister r) {
    switch (r) {
        case ZYDIS_REGISTER_ES: return 0;
        case ZYDIS_REGISTER_CS: return 1;
        case ZYDIS_REGISTER_SS: return 2;
        case ZYDIS_REGISTER_DS: return 3;
        case ZYDIS_REGISTER_FS: return 4;
        case ZYDIS_REGISTER_GS: return 5;
        default: return -1;
    }
}

std::string Emitter::hex(uint32_t v) { return fmt::format("0x{:08x}u", v); }

std::string Emitter::mask(unsigned bits) {
    return bits >= 32 ? "0xffffffffu" : fmt::format("0x{:x}u", (1u << bits) - 1);
}

unsigned Emitter::width(const Insn& insn, int i) { return insn.op(i).size; }

std::string Emitter::reg_read(ZydisRegister r) const {
    if (auto p = reg_part(r)) {
        if (p->bits == 32) return p->field;
        if (p->shift) return fmt::format("(({} >> 8) & 0xffu)", p->field);
        return fmt::format("({} & {})", p->field, mask(p->bits));
    }
    int s = segment_index(r);
    if (s >= 0) return fmt::format("uint32_t(c.selectors[{}])", SEGMENT_NAMES[s]);
    throw std::runtime_error(fmt::format("register {} isn't a general or segment register",
                                         ZydisRegisterGetString(r)));
}

std::string Emitter::reg_write(ZydisRegister r, const std::string& value) const {
    if (auto p = reg_part(r)) {
        if (p->bits == 32) return fmt::format("{} = {};", p->field, value);
        if (p->shift)
            return fmt::format("{0} = ({0} & 0xffff00ffu) | ((uint32_t({1}) & 0xffu) << 8);", p->field, value);
        return fmt::format("{0} = ({0} & ~{1}) | (uint32_t({2}) & {1});", p->field, mask(p->bits), value);
    }
    int s = segment_index(r);
    if (s >= 0) return segment_load(s, value);
    throw std::runtime_error(fmt::format("register {} can't be written here", ZydisRegisterGetString(r)));
}

std::string EmitOptions::segment_base(int s) const {
    return fmt::format("{}.segment_base[{}]", segment_base_locals ? "c" : "(c)", SEGMENT_NAMES[s]);
}

// load_segment writes the selector and base into the context; the base's
// local, where there is one, is loaded again from there.
std::string Emitter::segment_load(int segment, const std::string& selector) const {
    std::string out = fmt::format("load_segment(c, {}, uint16_t({}));", SEGMENT_NAMES[segment], selector);
    if (options_.register_locals && options_.segment_base_locals)
        out += fmt::format(" {} = (c).segment_base[{}];", options_.segment_base(segment), SEGMENT_NAMES[segment]);
    return out;
}

std::string Emitter::register_sum(const ZydisDecodedOperand& op) const {
    std::string sum;
    auto add = [&](const std::string& term) {
        if (!sum.empty()) sum += " + ";
        sum += term;
    };
    if (op.mem.base != ZYDIS_REGISTER_NONE) add(reg_read(op.mem.base));
    if (op.mem.index != ZYDIS_REGISTER_NONE) {
        std::string index = reg_read(op.mem.index);
        add(op.mem.scale > 1 ? fmt::format("{} * {}u", index, op.mem.scale) : index);
    }
    return sum;
}

std::string Emitter::offset(const ZydisDecodedOperand& op) const {
    std::string sum = register_sum(op);
    const uint32_t disp = static_cast<uint32_t>(op.mem.disp.value);
    if (disp != 0 || sum.empty()) sum += (sum.empty() ? "" : " + ") + hex(disp);
    return fmt::format("uint32_t({})", sum);
}

// ES, FS and GS always add their bases, DS only in code translated for any
// DS; CS and SS never do.
bool Emitter::adds_base(int segment) const {
    return segment == 0 || (segment == 3 && any_ds()) || segment == 4 || segment == 5;
}

std::string Emitter::segment_address(int segment, const std::string& offset) const {
    if (!adds_base(segment)) return offset;
    return fmt::format("uint32_t({} + {})", options_.segment_base(segment), offset);
}

std::string Emitter::address(const ZydisDecodedOperand& op) const {
    return segment_address(segment_index(op.mem.segment), offset(op));
}

// With no segment base to add and 32-bit addressing, the displacement is
// added to the registers' 32-bit sum in 64 bits: the window's mirrors give
// the wrap, and the compiler folds the displacement into the host access.
std::optional<std::string> Emitter::flat_address(const Insn& insn, const ZydisDecodedOperand& op) const {
    if (insn.z.address_width != 32 || adds_base(segment_index(op.mem.segment))) return std::nullopt;
    const std::string sum = register_sum(op);
    const int32_t disp = static_cast<int32_t>(op.mem.disp.value);
    if (sum.empty()) return fmt::format("int64_t({})", hex(uint32_t(disp)));
    // A lone base register goes through `wide`, which takes a local held
    // 64 bits wide as it is, with no widening of its own.
    const std::string base = op.mem.index == ZYDIS_REGISTER_NONE
                                 ? fmt::format("wide({})", sum)
                                 : fmt::format("int64_t(uint32_t({}))", sum);
    if (disp == 0) return base;
    const uint32_t magnitude = disp < 0 ? 0u - uint32_t(disp) : uint32_t(disp);
    return fmt::format("{} {} 0x{:x}", base, disp < 0 ? '-' : '+', magnitude);
}

std::string Emitter::access_address(const Insn& insn, const ZydisDecodedOperand& op) const {
    if (auto flat = flat_address(insn, op)) return fmt::format("FlatAddress{{{}}}", *flat);
    return address(op);
}

void Emitter::bind_address(const Insn& insn) {
    for (int i = 0; i < insn.operand_count(); ++i)
        if (insn.op(i).type == ZYDIS_OPERAND_TYPE_MEMORY && insn.op(i).visibility == ZYDIS_OPERAND_VISIBILITY_EXPLICIT &&
            insn.z.mnemonic != ZYDIS_MNEMONIC_LEA) {
            if (auto flat = flat_address(insn, insn.op(i)))
                line("const FlatAddress ea{{{}}};", *flat);
            else
                line("const uint32_t ea = {};", address(insn.op(i)));
            return;
        }
}

std::string Emitter::load(unsigned bits, const std::string& addr) const {
    switch (bits) {
        case 8: return fmt::format("uint32_t(load_u8({}, {}))", mem(), addr);
        case 16: return fmt::format("uint32_t(load_u16({}, {}))", mem(), addr);
        default: return fmt::format("load_u32({}, {})", mem(), addr);
    }
}

std::string Emitter::store(unsigned bits, const std::string& addr, const std::string& value) const {
    switch (bits) {
        case 8: return fmt::format("store_u8({}, {}, uint8_t({}));", mem(), addr, value);
        case 16: return fmt::format("store_u16({}, {}, uint16_t({}));", mem(), addr, value);
        default: return fmt::format("store_u32({}, {}, uint32_t({}));", mem(), addr, value);
    }
}

std::string Emitter::imm(const Insn& insn, int i, unsigned bits) {
    const uint64_t v = static_cast<uint64_t>(insn.op(i).imm.value.s);
    return hex(static_cast<uint32_t>(bits >= 32 ? v : v & ((1ull << bits) - 1)));
}

std::string Emitter::read(const Insn& insn, int i) const {
    const ZydisDecodedOperand& op = insn.op(i);
    switch (op.type) {
        case ZYDIS_OPERAND_TYPE_REGISTER: return reg_read(op.reg.value);
        case ZYDIS_OPERAND_TYPE_MEMORY: return load(op.size, "ea");
        case ZYDIS_OPERAND_TYPE_IMMEDIATE: return imm(insn, i, op.size ? op.size : insn.z.operand_width);
        default: throw std::runtime_error("operand can't be read");
    }
}

std::string Emitter::write(const Insn& insn, int i, const std::string& value) const {
    const ZydisDecodedOperand& op = insn.op(i);
    switch (op.type) {
        case ZYDIS_OPERAND_TYPE_REGISTER: return reg_write(op.reg.value, value);
        case ZYDIS_OPERAND_TYPE_MEMORY: return store(op.size, "ea", value);
        default: throw std::runtime_error("operand can't be written");
    }
}

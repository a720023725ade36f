// Shifts, double shifts, rotates, bit tests and bit scans.
#include "emit.h"

namespace {

// Tells an immediate count or bit offset, whose text comes from imm(), from a register one, which
// must go through read().
bool is_imm(const Insn& insn, int i) { return insn.op(i).type == ZYDIS_OPERAND_TYPE_IMMEDIATE; }

}  // namespace

// Appends C++ text for one instruction to the output and returns true. It returns false, with
// nothing appended, for a mnemonic or width it doesn't handle. Values known here (w, M, top) are
// pasted into the text as constants, while a, n, r and cf are locals of the generated code. In
// each case the old operand is read into a local before the result is written, since the flag
// formulas need the old value, the result or both.
bool Emitter::emit_bits(const Insn& insn, uint8_t live) {
    const ZydisMnemonic m = insn.z.mnemonic;
    const unsigned w = insn.z.operand_width;
    const std::string M = mask(w);
    const std::string top = std::to_string(w - 1);
    // The effective count of shifts and rotates: the count AND 31; a count
    // of 0 leaves operand and flags alone.
    auto count = [&](int i) {
        // n stays a run-time value even for an immediate. The block opened here holds all writes
        // to operand and flags, so each case that calls count() must end with a matching close().
        line("const uint32_t n = {} & 31u;", is_imm(insn, i) ? imm(insn, i, 8) : read(insn, i));
        open("if (n != 0) {");
    };

    switch (m) {
        case ZYDIS_MNEMONIC_SHL: case ZYDIS_MNEMONIC_SHR: case ZYDIS_MNEMONIC_SAR: {
            bind_address(insn);
            count(1);
            line("const uint32_t a = {};", read(insn, 0));
            if (m == ZYDIS_MNEMONIC_SHL && !(live & (FLAG_CF | FLAG_OF))) {
                // Without the carry out, a 32-bit shift (n is below 32).
                line("const uint32_t r = (a << n) & {};", M);
                line("{}", write(insn, 0, "r"));
            } else if (m == ZYDIS_MNEMONIC_SHL) {
                // The 64-bit shift keeps the last bit shifted out at bit w. With w = 8, a = 0x81
                // and n = 1, t is 0x102, so r = 0x02, cf = 1 and OF = 0 ^ 1 = 1.
                line("const uint64_t t = uint64_t(a) << n;");
                line("const uint32_t r = uint32_t(t) & {};", M);
                line("const uint32_t cf = uint32_t(t >> {}) & 1u;", w);
                line("{}", write(insn, 0, "r"));
                flag(live, FLAG_CF, "cf", "cf");
                flag(live, FLAG_OF, "of", fmt::format("((r >> {}) & 1u) ^ cf", top));
            } else if (m == ZYDIS_MNEMONIC_SHR) {
                // No mask is applied, so this relies on a having no bits set above the operand's
                // width.
                line("const uint32_t r = uint32_t(uint64_t(a) >> n);");
                line("{}", write(insn, 0, "r"));
                // n - 1 can't go negative, because this text runs only inside the n != 0 block.
                flag(live, FLAG_CF, "cf", "uint32_t(uint64_t(a) >> (n - 1)) & 1u");
                flag(live, FLAG_OF, "of", fmt::format("(a >> {}) & 1u", top));
            } else {
                // The cast makes the operand's own top bit the sign, so counts past the width fill
                // with it. With w = 8, a = 0x81 and n = 1, sa is -127, r = 0xC0 and cf = 1.
                const std::string s = w == 8 ? "int8_t(a)" : w == 16 ? "int16_t(a)" : "int32_t(a)";
                line("const int64_t sa = int64_t({});", s);
                line("const uint32_t r = uint32_t(sa >> n) & {};", M);
                line("{}", write(insn, 0, "r"));
                flag(live, FLAG_CF, "cf", "uint32_t(sa >> (n - 1)) & 1u");
                flag(live, FLAG_OF, "of", "0");
            }
            result_flags(w, live);
            close();
            return true;
        }
        case ZYDIS_MNEMONIC_ROL: case ZYDIS_MNEMONIC_ROR: {
            bind_address(insn);
            count(1);
            line("const uint32_t a = {};", read(insn, 0));
            // The test for zero is on n, not k. A byte rotated by 8 has k = 0 and keeps its value,
            // yet CF and OF are still set from r.
            line("const uint32_t k = n % {}u;", w);
            if (m == ZYDIS_MNEMONIC_ROL) {
                line("const uint32_t r = k ? ((a << k) | (a >> ({}u - k))) & {} : a;", w, M);
                line("{}", write(insn, 0, "r"));
                flag(live, FLAG_CF, "cf", "r & 1u");
                flag(live, FLAG_OF, "of", fmt::format("((r >> {}) ^ r) & 1u", top));
            } else {
                line("const uint32_t r = k ? ((a >> k) | (a << ({}u - k))) & {} : a;", w, M);
                line("{}", write(insn, 0, "r"));
                flag(live, FLAG_CF, "cf", fmt::format("(r >> {}) & 1u", top));
                flag(live, FLAG_OF, "of", fmt::format("((r >> {}) ^ (r >> {})) & 1u", top, w - 2));
            }
            // There is no result_flags here, as in the carry rotates below: x86 rotates change
            // only CF and OF.
            close();
            return true;
        }
        case ZYDIS_MNEMONIC_RCL: case ZYDIS_MNEMONIC_RCR: {
            // Steps through the carry one bit at a time: the operand and CF
            // form a ring of w + 1 bits.
            bind_address(insn);
            count(1);
            line("uint32_t r = {};", read(insn, 0));
            line("uint32_t cf = c.cf;");
            // No modulo is needed, since w + 1 steps bring the ring back to its start: a byte
            // rotated by 9 ends with its old value and old CF.
            open("for (uint32_t i = 0; i < n; ++i) {");
            if (m == ZYDIS_MNEMONIC_RCL) {
                line("const uint32_t out = (r >> {}) & 1u;", top);
                line("r = ((r << 1) | cf) & {};", M);
            } else {
                // The outgoing bit is saved before r changes, and cf takes it only after the old
                // cf has entered r.
                line("const uint32_t out = r & 1u;");
                line("r = (cf << {}) | (r >> 1);", top);
            }
            line("cf = out;");
            close();
            line("{}", write(insn, 0, "r"));
            flag(live, FLAG_CF, "cf", "cf");
            if (m == ZYDIS_MNEMONIC_RCL)
                flag(live, FLAG_OF, "of", fmt::format("((r >> {}) & 1u) ^ cf", top));
            else
                flag(live, FLAG_OF, "of", fmt::format("((r >> {}) ^ (r >> {})) & 1u", top, w - 2));
            close();
            return true;
        }
        case ZYDIS_MNEMONIC_SHLD: case ZYDIS_MNEMONIC_SHRD: {
            // This test comes before any text is emitted, so that a refusal leaves the output
            // untouched.
            if (w != 16 && w != 32) return false;
            bind_address(insn);
            count(2);
            line("const uint32_t a = {};", read(insn, 0));
            line("const uint32_t b = {};", read(insn, 1));
            // The destination and the source side by side in 64 bits.
            if (m == ZYDIS_MNEMONIC_SHLD) {
                // The source's top bits move up into the destination's place. With w = 16, a =
                // 0x8001, b = 0xC000 and n = 1, x is 0x8001C000, r = 0x0003 and cf, taken from bit
                // 31 of x, is 1.
                line("const uint64_t x = (uint64_t(a) << {}) | b;", w);
                line("const uint64_t t = x << n;");
                line("const uint32_t r = uint32_t(t >> {}) & {};", w, M);
                line("const uint32_t cf = uint32_t(x >> ({}u - n)) & 1u;", 2 * w);
            } else {
                // Here the source is the upper half, so its low bits enter the destination from
                // above.
                line("const uint64_t x = (uint64_t(b) << {}) | a;", w);
                line("const uint32_t r = uint32_t(x >> n) & {};", M);
                line("const uint32_t cf = uint32_t(x >> (n - 1)) & 1u;");
            }
            line("{}", write(insn, 0, "r"));
            flag(live, FLAG_CF, "cf", "cf");
            // OF is set when the sign bit differs between the old and new destination.
            flag(live, FLAG_OF, "of", fmt::format("((r ^ a) >> {}) & 1u", top));
            result_flags(w, live);
            close();
            return true;
        }
        case ZYDIS_MNEMONIC_BT: case ZYDIS_MNEMONIC_BTS: case ZYDIS_MNEMONIC_BTR: case ZYDIS_MNEMONIC_BTC: {
            bind_address(insn);
            const bool memory = insn.op(0).type == ZYDIS_OPERAND_TYPE_MEMORY;
            std::string where = "ea";
            if (is_imm(insn, 1)) {
                line("const uint32_t bit = {} & {}u;", imm(insn, 1, 8), w - 1);
            } else {
                line("const uint32_t off = {};", read(insn, 1));
                line("const uint32_t bit = off & {}u;", w - 1);
                if (memory) {
                    // A register bit offset reaches the whole bit string,
                    // below the operand as well as above it.
                    const char* s = w == 16 ? "int16_t(off) >> 4" : "int32_t(off) >> 5";
                    // The arithmetic shift rounds down, so negative offsets work. With w = 32 and
                    // off = -1, the index is -1, bea is ea - 4 and bit is 31, the top bit of the
                    // dword just below.
                    line("const uint32_t bea = ea + uint32_t({}) * {}u;", s, w / 8);
                    where = "bea";
                }
            }
            line("const uint32_t v = {};", memory ? load(w, where) : read(insn, 0));
            // Adding FLAG_CF to the mask has CF treated as live whatever the caller passed.
            flag(live | FLAG_CF, FLAG_CF, "cf", "(v >> bit) & 1u");
            const char* change = m == ZYDIS_MNEMONIC_BTS ? "v | (1u << bit)"
                                 : m == ZYDIS_MNEMONIC_BTR ? "v & ~(1u << bit)"
                                 : m == ZYDIS_MNEMONIC_BTC ? "v ^ (1u << bit)"
                                                           : nullptr;
            // Plain BT has no change text and writes nothing back. The others store to the same
            // address that v was loaded from.
            if (change) line("{}", memory ? store(w, where, change) : write(insn, 0, change));
            return true;
        }
        case ZYDIS_MNEMONIC_BSF: case ZYDIS_MNEMONIC_BSR: {
            // A zero source sets ZF and leaves the destination as it was.
            bind_address(insn);
            line("const uint32_t v = {};", read(insn, 1));
            line("c.zf = uint8_t(v == 0);");
            // The test also guards the builtins, whose result is undefined for 0. For v = 0x10
            // both scans give 4: ctz is 4, and 31 - clz is 31 - 27.
            open("if (v != 0) {");
            line("{}", write(insn, 0, m == ZYDIS_MNEMONIC_BSF ? "uint32_t(__builtin_ctz(v))"
                                                              : "uint32_t(31 - __builtin_clz(v))"));
            close();
            return true;
        }
        default: return false;
    }
}

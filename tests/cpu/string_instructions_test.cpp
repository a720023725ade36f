// The string helpers against the processor: every instruction runs natively
// on a host buffer and through its helper on the same bytes in guest memory;
// memory, ESI, EDI, ECX, EAX and the defined flags must agree.
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cpu/guest_fixture.h"
#include "cpu/helpers.h"

namespace {

struct Native {
    uint64_t rsi, rdi, rcx, rax, flags;
};
using NativeRun = void (*)(Native&);

// The flags are loaded with POPF (DF included) and read back with PUSHF.
// The stack pointer first steps over the red zone that the compiler may use.
#define NATIVE(name, instruction)                                                                  \
    void name(Native& n) {                                                                        \
        asm volatile("lea -128(%%rsp), %%rsp\n\tpushq %[fl]\n\tpopfq\n\t" instruction              \
                     "\n\tpushfq\n\tpopq %[fl]\n\tcld\n\tlea 128(%%rsp), %%rsp"                     \
                     : "+S"(n.rsi), "+D"(n.rdi), "+c"(n.rcx), "+a"(n.rax), [fl] "+r"(n.flags)     \
                     :                                                                             \
                     : "memory", "cc");                                                            \
    }

NATIVE(movsb, "movsb") NATIVE(movsw, "movsw") NATIVE(movsl, "movsl")
NATIVE(rep_movsb, "rep movsb") NATIVE(rep_movsw, "rep movsw") NATIVE(rep_movsl, "rep movsl")
NATIVE(stosb, "stosb") NATIVE(stosw, "stosw") NATIVE(stosl, "stosl")
NATIVE(rep_stosb, "rep stosb") NATIVE(rep_stosw, "rep stosw") NATIVE(rep_stosl, "rep stosl")
NATIVE(lodsb, "lodsb") NATIVE(lodsw, "lodsw") NATIVE(lodsl, "lodsl")
NATIVE(rep_lodsb, "rep lodsb") NATIVE(rep_lodsw, "rep lodsw") NATIVE(rep_lodsl, "rep lodsl")
NATIVE(scasb, "scasb") NATIVE(scasw, "scasw") NATIVE(scasl, "scasl")
NATIVE(repe_scasb, "repe scasb") NATIVE(repe_scasw, "repe scasw") NATIVE(repe_scasl, "repe scasl")
NATIVE(repne_scasb, "repne scasb") NATIVE(repne_scasw, "repne scasw") NATIVE(repne_scasl, "repne scasl")
NATIVE(cmpsb, "cmpsb") NATIVE(cmpsw, "cmpsw") NATIVE(cmpsl, "cmpsl")
NATIVE(repe_cmpsb, "repe cmpsb") NATIVE(repe_cmpsw, "repe cmpsw") NATIVE(repe_cmpsl, "repe cmpsl")
NATIVE(repne_cmpsb, "repne cmpsb") NATIVE(repne_cmpsw, "repne cmpsw") NATIVE(repne_cmpsl, "repne cmpsl")
#undef NATIVE

enum class Op { movs, stos, lods, scas, cmps };

struct Variant {
    const char* name;
    Op op;
    unsigned size;
    unsigned prefix;  // 0 none; 1 REP or REPE; 2 REPNE
    NativeRun native;
};

const Variant VARIANTS[] = {
    {"movsb", Op::movs, 1, 0, movsb},           {"movsw", Op::movs, 2, 0, movsw},
    {"movsd", Op::movs, 4, 0, movsl},           {"rep movsb", Op::movs, 1, 1, rep_movsb},
    {"rep movsw", Op::movs, 2, 1, rep_movsw},   {"rep movsd", Op::movs, 4, 1, rep_movsl},
    {"stosb", Op::stos, 1, 0, stosb},           {"stosw", Op::stos, 2, 0, stosw},
    {"stosd", Op::stos, 4, 0, stosl},           {"rep stosb", Op::stos, 1, 1, rep_stosb},
    {"rep stosw", Op::stos, 2, 1, rep_stosw},   {"rep stosd", Op::stos, 4, 1, rep_stosl},
    {"lodsb", Op::lods, 1, 0, lodsb},           {"lodsw", Op::lods, 2, 0, lodsw},
    {"lodsd", Op::lods, 4, 0, lodsl},           {"rep lodsb", Op::lods, 1, 1, rep_lodsb},
    {"rep lodsw", Op::lods, 2, 1, rep_lodsw},   {"rep lodsd", Op::lods, 4, 1, rep_lodsl},
    {"scasb", Op::scas, 1, 0, scasb},           {"scasw", Op::scas, 2, 0, scasw},
    {"scasd", Op::scas, 4, 0, scasl},           {"repe scasb", Op::scas, 1, 1, repe_scasb},
    {"repe scasw", Op::scas, 2, 1, repe_scasw}, {"repe scasd", Op::scas, 4, 1, repe_scasl},
    {"repne scasb", Op::scas, 1, 2, repne_scasb}, {"repne scasw", Op::scas, 2, 2, repne_scasw},
    {"repne scasd", Op::scas, 4, 2, repne_scasl}, {"cmpsb", Op::cmps, 1, 0, cmpsb},
    {"cmpsw", Op::cmps, 2, 0, cmpsw},           {"cmpsd", Op::cmps, 4, 0, cmpsl},
    {"repe cmpsb", Op::cmps, 1, 1, repe_cmpsb}, {"repe cmpsw", Op::cmps, 2, 1, repe_cmpsw},
    {"repe cmpsd", Op::cmps, 4, 1, repe_cmpsl}, {"repne cmpsb", Op::cmps, 1, 2, repne_cmpsb},
    {"repne cmpsw", Op::cmps, 2, 2, repne_cmpsw}, {"repne cmpsd", Op::cmps, 4, 2, repne_cmpsl},
};

void run_helper(GuestContext& c, const Variant& v) {
    switch (v.op) {
        case Op::movs: string_movs(c, v.size, v.prefix != 0, SEG_DS); break;
        case Op::stos: string_stos(c, v.size, v.prefix != 0); break;
        case Op::lods: string_lods(c, v.size, v.prefix != 0, SEG_DS); break;
        case Op::scas: string_scas(c, v.size, v.prefix); break;
        case Op::cmps: string_cmps(c, v.size, v.prefix, SEG_DS); break;
    }
}

// CF, PF, ZF, SF, DF, OF: what the helpers keep of EFLAGS (AF is not kept).
constexpr uint32_t KEPT_FLAGS = 0x0CC5;

constexpr std::size_t ARENA = 8192;
constexpr uint32_t GUEST_ARENA = 0x00340000;
// Segment bases under which the guest runs, so that the bases are added.
constexpr uint32_t DS_BASE = 0x00010000, ES_BASE = 0x00020000;

// How the arena is filled.  Sparse: random bytes, so elements rarely match
// and REPNE runs long.  Dense: one byte value with a few others sprinkled in,
// so REPE runs long.
enum class Fill { sparse, dense };

class StringInstructions : public GuestMemoryTest {
protected:
    void fill(Fill how, std::mt19937& rng) {
        pattern_.resize(ARENA);
        if (how == Fill::sparse) {
            for (auto& b : pattern_) b = static_cast<uint8_t>(rng());
        } else {
            std::memset(pattern_.data(), 0x5A, ARENA);
            for (int i = 0; i < 24; ++i) pattern_[rng() % ARENA] = static_cast<uint8_t>(rng());
        }
    }

    // One run on both sides; returns a description of the first difference.
    std::string compare(const Variant& v, bool down, std::size_t src, std::size_t dst, uint32_t count,
                        uint32_t eax, uint32_t flags) {
        std::memcpy(host_.data(), pattern_.data(), ARENA);
        std::memcpy(c.mem + GUEST_ARENA, pattern_.data(), ARENA);
        flags = (flags & (KEPT_FLAGS | 0x10) & ~0x400u) | (down ? 0x400u : 0) | 0x2;

        Native n{reinterpret_cast<uint64_t>(host_.data() + src), reinterpret_cast<uint64_t>(host_.data() + dst),
                 count, eax, flags};
        v.native(n);

        c.segment_base[SEG_DS] = DS_BASE;
        c.segment_base[SEG_ES] = ES_BASE;
        c.esi = GUEST_ARENA + uint32_t(src) - DS_BASE;
        c.edi = GUEST_ARENA + uint32_t(dst) - ES_BASE;
        c.ecx = count;
        c.eax = eax;
        c.ebx = 0x0B0B0B0B;
        c.edx = 0x0D0D0D0D;
        unpack_eflags(c, flags);
        run_helper(c, v);

        const uint32_t native_esi = GUEST_ARENA + uint32_t(n.rsi - uint64_t(host_.data())) - DS_BASE;
        const uint32_t native_edi = GUEST_ARENA + uint32_t(n.rdi - uint64_t(host_.data())) - ES_BASE;
        std::string diff;
        auto check = [&](const char* what, uint64_t expected, uint64_t actual) {
            if (expected != actual && diff.empty())
                diff = fmt::format("{}: processor {:#x}, helper {:#x}", what, expected, actual);
        };
        check("esi", native_esi, c.esi);
        check("edi", native_edi, c.edi);
        check("ecx", uint32_t(n.rcx), c.ecx);
        check("eax", uint32_t(n.rax), c.eax);
        check("flags", n.flags & KEPT_FLAGS, pack_eflags(c) & KEPT_FLAGS);
        check("ebx/edx", 0x0B0B0B0B0D0D0D0Dull, (uint64_t(c.ebx) << 32) | c.edx);
        if (diff.empty()) {
            for (std::size_t i = 0; i < ARENA; ++i)
                if (host_[i] != c.mem[GUEST_ARENA + i]) {
                    diff = fmt::format("memory at +{}: processor {:#x}, helper {:#x}", i, host_[i],
                                       c.mem[GUEST_ARENA + i]);
                    break;
                }
        }
        return diff;
    }

    std::vector<uint8_t> pattern_;
    std::vector<uint8_t> host_ = std::vector<uint8_t>(ARENA);
};

TEST_F(StringInstructions, AgreeWithTheProcessor) {
    std::mt19937 rng(7);
    // Destination minus source: overlapping both ways by less than, exactly
    // and more than one element, the same place, and apart.
    const int distances[] = {-1700, -9, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 8, 17, 1700};
    const int single[] = {1700};
    int failures = 0;
    for (const Variant& v : VARIANTS) {
        const bool two_pointers = v.op == Op::movs || v.op == Op::cmps;
        const bool compares = v.op == Op::scas || v.op == Op::cmps;
        for (bool down : {false, true}) {
            for (int distance : two_pointers ? std::span<const int>(distances) : std::span<const int>(single)) {
                for (Fill how : compares ? std::vector{Fill::sparse, Fill::dense} : std::vector{Fill::sparse}) {
                    fill(how, rng);
                    // Ascending runs start low in the arena, descending ones high.
                    const std::size_t src = down ? 6000 : 2100;
                    const std::size_t dst = std::size_t(int(src) + distance);
                    const uint32_t last = v.prefix ? 300 : 3;
                    for (uint32_t count = 0; count <= last + (v.prefix ? 0 : 1); ++count) {
                        // Without a repeat ECX is arbitrary and must stay as it is.
                        const uint32_t ecx = v.prefix ? count : count == last + 1 ? 0xFFFFFFFFu : count;
                        uint32_t eax = rng();
                        // The accumulator is often the dense fill's byte, so SCAS matches.
                        if (v.op == Op::scas && how == Fill::dense && (rng() & 1)) eax = 0x5A5A5A5A;
                        if (v.op == Op::scas && how == Fill::sparse && (rng() % 4 == 0))
                            eax = pattern_[dst + (rng() % 64)] * 0x01010101u;
                        const std::string diff = compare(v, down, src, dst, ecx, eax, rng());
                        if (!diff.empty() && failures++ < 10)
                            ADD_FAILURE() << v.name << (down ? " down" : " up") << ", distance " << distance
                                          << ", ecx " << ecx << ": " << diff;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Cases whose outcome the processor fixes and which the table above reaches
// only by chance: named results worth seeing by themselves.
TEST_F(StringInstructions, KnownResults) {
    const uint8_t text[] = {'a', 'b', 'c', 0};
    std::memcpy(c.mem + 0x1000, text, 4);
    c.edi = 0x1000;
    c.ecx = 0xFFFFFFFF;
    c.eax = 0x12345600;
    string_scas(c, 1, 2);
    EXPECT_EQ(c.zf, 1);
    EXPECT_EQ(c.edi, 0x1004u);
    EXPECT_EQ(c.ecx, 0xFFFFFFFBu);

    std::memcpy(c.mem + 0x2000, "abcd", 4);
    std::memcpy(c.mem + 0x3000, "abXd", 4);
    c.esi = 0x2000;
    c.edi = 0x3000;
    c.ecx = 4;
    string_cmps(c, 1, 1, SEG_DS);
    EXPECT_EQ(c.zf, 0);
    EXPECT_EQ(c.cf, 0);  // 'c' is above 'X'
    EXPECT_EQ(c.ecx, 1u);
    EXPECT_EQ(c.esi, 0x2003u);
    EXPECT_EQ(c.edi, 0x3003u);

    c.df = 1;
    c.edi = 0x1000;
    c.ecx = 3;
    c.eax = 0xA1B2C3D4;
    string_stos(c, 4, true);
    EXPECT_EQ(c.edi, 0xFF4u);
    for (uint32_t a : {0x1000u, 0xFFCu, 0xFF8u}) EXPECT_EQ(load_u32(c, a), 0xA1B2C3D4u) << a;
    EXPECT_EQ(load_u32(c, 0xFF4), 0u);
}

// Guest addresses wrap at 2^32, which no host pointer does: the segment base
// plus the offset, and runs that cross the top of the address space.
TEST_F(StringInstructions, AddressesWrapAt32Bits) {
    c.segment_base[SEG_ES] = 0xFFFFFFF0u;
    c.edi = 0x20;
    c.eax = 0x77;
    string_stos(c, 1, false);
    EXPECT_EQ(c.mem[0x10], 0x77);
    EXPECT_EQ(c.edi, 0x21u);

    // REP STOSB upward across the top: 0xFFFFFFFE, 0xFFFFFFFF, 0, 1.
    c.segment_base[SEG_ES] = 0;
    c.edi = 0xFFFFFFFEu;
    c.ecx = 4;
    c.eax = 0xEE;
    string_stos(c, 1, true);
    for (uint32_t a : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u}) EXPECT_EQ(c.mem[a], 0xEE) << a;
    EXPECT_EQ(c.mem[2], 0);
    EXPECT_EQ(c.edi, 2u);

    // REP MOVSB downward from 1 across 0 to 0xFFFFFFFE, source below 4 GiB.
    const uint8_t src[] = {1, 2, 3, 4};
    std::memcpy(c.mem + 0x5000, src, 4);
    c.df = 1;
    c.esi = 0x5003;
    c.edi = 1;
    c.ecx = 4;
    string_movs(c, 1, true, SEG_DS);
    EXPECT_EQ(c.mem[1], 4);
    EXPECT_EQ(c.mem[0], 3);
    EXPECT_EQ(c.mem[0xFFFFFFFFu], 2);
    EXPECT_EQ(c.mem[0xFFFFFFFEu], 1);
    EXPECT_EQ(c.edi, 0xFFFFFFFDu);
    EXPECT_EQ(c.esi, 0x4FFFu);

    // REPNE SCASB searching across the top: the byte is found at 5, after
    // the 16 bytes below 4 GiB and 6 from 0; then a search that finds nothing.
    std::memset(c.mem + 0xFFFFFFF0u, 0x20, 16);
    std::memset(c.mem, 0x20, 0x40);
    c.mem[5] = 0x21;
    c.df = 0;
    c.edi = 0xFFFFFFF0u;
    c.ecx = 0xFFFFFFFFu;
    c.eax = 0x21;
    string_scas(c, 1, 2);
    EXPECT_EQ(c.zf, 1);
    EXPECT_EQ(c.edi, 6u);
    EXPECT_EQ(c.ecx, 0xFFFFFFFFu - 22);
    c.edi = 0xFFFFFFF0u;
    c.ecx = 20;
    string_scas(c, 1, 2);
    EXPECT_EQ(c.zf, 0);
    EXPECT_EQ(c.cf, 0);  // 0x21 is above 0x20
    EXPECT_EQ(c.edi, 4u);
    EXPECT_EQ(c.ecx, 0u);

    // REPE CMPSD whose source runs over the top and wraps to 0.
    c.df = 0;
    store_u32(c, 0xFFFFFFFCu, 9);
    store_u32(c, 0, 8);
    store_u32(c, 0x6000, 9);
    store_u32(c, 0x6004, 7);
    c.esi = 0xFFFFFFFCu;
    c.edi = 0x6000;
    c.ecx = 5;
    string_cmps(c, 4, 1, SEG_DS);
    EXPECT_EQ(c.ecx, 3u);
    EXPECT_EQ(c.esi, 4u);
    EXPECT_EQ(c.zf, 0);
    EXPECT_EQ(c.cf, 0);  // 8 is above 7
}

// A repeat with ECX 0 touches nothing, flags included.
TEST_F(StringInstructions, RepeatWithZeroCountChangesNothing) {
    for (const Variant& v : VARIANTS) {
        if (v.prefix == 0) continue;
        c.esi = 0x100;
        c.edi = 0x200;
        c.ecx = 0;
        c.eax = 0x11223344;
        c.cf = c.zf = c.sf = c.of = 1;
        c.parity_byte = 3;
        run_helper(c, v);
        EXPECT_EQ(c.esi, 0x100u) << v.name;
        EXPECT_EQ(c.edi, 0x200u) << v.name;
        EXPECT_EQ(c.eax, 0x11223344u) << v.name;
        EXPECT_EQ(c.cf + c.zf + c.sf + c.of, 4) << v.name;
        EXPECT_EQ(c.parity_byte, 3) << v.name;
    }
}

// A segment prefix names the segment the source is read through; the
// destination stays ES's.
TEST_F(StringInstructions, TheSourceIsReadThroughItsSegment) {
    c.segment_base[SEG_DS] = 0x10000;
    c.segment_base[SEG_FS] = 0x30000;
    c.segment_base[SEG_ES] = 0x20000;
    for (bool rep : {false, true}) {
        SCOPED_TRACE(rep ? "with a repeat" : "without a repeat");
        store_u32(c, 0x10100, 0x11111111);
        store_u32(c, 0x30100, 0xF5F5F5F5);
        store_u32(c, 0x20200, 0);
        c.esi = 0x100;
        c.edi = 0x200;
        c.ecx = 1;
        string_movs(c, 4, rep, SEG_FS);
        EXPECT_EQ(load_u32(c, 0x20200), 0xF5F5F5F5u);
        c.esi = 0x100;
        c.ecx = 1;
        c.eax = 0;
        string_lods(c, 4, rep, SEG_FS);
        EXPECT_EQ(c.eax, 0xF5F5F5F5u);
        c.esi = 0x100;
        c.edi = 0x200;
        c.ecx = 1;
        string_cmps(c, 4, rep ? 1 : 0, SEG_FS);
        EXPECT_EQ(c.zf, 1);
        c.esi = 0x100;
        c.edi = 0x200;
        c.ecx = 1;
        string_cmps(c, 4, rep ? 1 : 0, SEG_DS);
        EXPECT_EQ(c.zf, 0);
    }
}

// An element size other than 1 or 2 moves doublewords.
TEST_F(StringInstructions, OtherElementSizesMoveDoublewords) {
    store_u32(c, 0x100, 0xCAFEBABE);
    c.esi = 0x100;
    c.edi = 0x200;
    string_movs(c, 8, false, SEG_DS);
    EXPECT_EQ(load_u32(c, 0x200), 0xCAFEBABEu);
    EXPECT_EQ(load_u32(c, 0x204), 0u);
    EXPECT_EQ(c.edi, 0x204u);
}

}  // namespace

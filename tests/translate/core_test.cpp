// The translator's front end and discovery on small images built in place:
// bytes the decoder rejects and instructions cut off by the end of the code
// become named stops; runs of one-instruction interrupt routines become
// entries; overlapping routines share a body; editions that share a file
// name are told apart by the addresses their code calls.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "decoder.h"
#include "discovery.h"
#include "emit.h"
#include "callee_flags.h"
#include "identify.h"
#include "segments.h"
#include "translate.h"
#include "summarised_module.h"

namespace {

TEST(Decoder, NamesWhatItCantDecode) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t offset;
        DecodeStatus status;
        const char* name;
    } cases[] = {
        {{0x90, 0xB8, 0x01}, 1, DecodeStatus::cut, "Instruction cut off by the end of the code"},
        {{0xFE, 0xF8, 0xC3}, 0, DecodeStatus::invalid, "Invalid opcode"},
        {{0x0F, 0x6F, 0x45, 0x00}, 0, DecodeStatus::ok, "Movq"},
        {{0x37}, 0, DecodeStatus::ok, "Aaa"},
        {{0x0F, 0x19, 0x00}, 0, DecodeStatus::ok, "Reservednop"},
    };
    for (const Case& k : cases) {
        LoadedImage image = image_of(k.bytes);
        CodeReader code(image);
        const Insn& insn = code.at(image.base + k.offset);
        EXPECT_EQ(insn.status, k.status) << k.name;
        EXPECT_EQ(instruction_name(insn), k.name);
        EXPECT_FALSE(is_rendered(insn)) << k.name;
    }
}

TEST(Decoder, CutOffCodeBecomesAStopInTheRoutine) {
    LoadedImage image = image_of({0x40, 0xB8, 0x01, 0x02});  // INC EAX; MOV EAX, imm32 cut off
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    ASSERT_EQ(d.units.size(), 1u);
    const std::vector<bool> any_ds(d.units.size(), true);
    std::string text = Emitter(code, d, 0, any_ds, EmitOptions{}).emit();
    EXPECT_NE(text.find("untranslated(c, 0x00400001u, \"Instruction cut off by the end of the code\");"),
              std::string::npos)
        << text;
    EXPECT_EQ(d.untranslated.at("Instruction cut off by the end of the code"), 1u);
}

// An address belongs to the first executable section that lists it, as
// sections may overlap in a crafted file; what is code is the bytes the
// file holds of that section.
TEST(Decoder, AnAddressIsCodeByTheFirstSectionThatListsIt) {
    LoadedImage image = image_of(std::vector<uint8_t>(0x40, 0x90));
    image.sections = {{0x400000, 0x400010, true, 0x10, "a"},  {0x400008, 0x400020, true, 0x18, "b"},
                      {0x400020, 0x400030, true, 4, "c"},     {0x400024, 0x400038, true, 0x14, "d"},
                      {0x400038, 0x400040, false, 8, "data"}, {0x400000, 0x400040, true, 0x40, "all"}};
    CodeReader code(image);
    struct Case {
        uint32_t offset;
        bool code;
        const char* zero_fill_of;
    } cases[] = {
        {0x00, true, nullptr}, {0x0C, true, nullptr},  {0x12, true, nullptr},  {0x1F, true, nullptr},
        {0x23, true, nullptr}, {0x24, false, "c"},     {0x2F, false, "c"},     {0x30, true, nullptr},
        {0x37, true, nullptr}, {0x38, true, nullptr},  {0x3F, true, nullptr},  {0x40, false, nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(code.in_code(image.base + k.offset), k.code) << std::hex << k.offset;
        const ImageSection* fill = code.zero_fill_at(image.base + k.offset);
        EXPECT_EQ(fill ? fill->name : "none", k.zero_fill_of ? k.zero_fill_of : "none") << std::hex << k.offset;
    }
}

// The zero fill a loader adds past the bytes the file holds of a code
// section is no code: discovery stops where those bytes end, and notes the
// lowest address where code ran into the fill; a section the file holds
// whole has none, whatever its code runs into.
TEST(Discovery, TheZeroFillPastTheFilesBytesIsNoCode) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;  // the file's, from the section's start
        uint32_t section_size;
        std::size_t instructions;
        std::optional<uint32_t> reached;  // the offset noted
    } cases[] = {
        {"code running off its bytes", {0x40, 0x40}, 0x100000, 2, 2},
        {"an instruction cut by their end", {0x40, 0xB8, 0x01}, 0x100000, 2, 1},
        {"a call into the fill", {0xE8, 0x10, 0, 0, 0, 0xC3}, 0x100000, 2, 0x15},
        {"zeros the file holds, then the fill", {0x40, 0, 0, 0, 0}, 0x100000, 3, 5},
        {"a section the file holds whole", {0x40, 0x40}, 2, 2, std::nullopt},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> all(k.section_size, 0);
        std::copy(k.bytes.begin(), k.bytes.end(), all.begin());
        LoadedImage image = image_of(all);
        image.sections[0].file_size = static_cast<uint32_t>(k.bytes.size());
        image.sections[0].name = "object 1";
        CodeReader code(image);
        Discovery d = discover(code, image_seeds(code));
        std::size_t instructions = 0;
        for (const Unit& u : d.units) instructions += u.insns.size();
        EXPECT_EQ(instructions, k.instructions) << k.what;
        if (k.reached) {
            ASSERT_EQ(d.zero_fill_reached.size(), 1u) << k.what;
            EXPECT_EQ(d.zero_fill_reached.begin()->first, "object 1") << k.what;
            EXPECT_EQ(d.zero_fill_reached.begin()->second, image.base + *k.reached) << k.what;
        } else {
            EXPECT_TRUE(d.zero_fill_reached.empty()) << k.what;
        }
    }
}

TEST(Discovery, FindsTablesOfInterruptRoutines) {
    std::vector<uint8_t> bytes{0xC3};  // the entry point: RET
    const uint32_t table3 = 1;
    for (int v = 0; v < 10; ++v) bytes.insert(bytes.end(), {0xCD, uint8_t(v), 0xC3});
    const uint32_t table4 = static_cast<uint32_t>(bytes.size());
    for (int v = 0x20; v < 0x30; ++v) bytes.insert(bytes.end(), {0xCD, uint8_t(v), 0xC3, 0x90});
    bytes.insert(bytes.end(), {0xCD, 0x21, 0xC3});  // a lone one is no table
    LoadedImage image = image_of(bytes);
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    std::size_t from_tables = 0;
    for (auto& [address, origin] : d.entries) from_tables += origin == EntryOrigin::interrupt_table;
    EXPECT_EQ(from_tables, 10u + 16u);
    EXPECT_TRUE(d.is_entry(image.base + table3 + 3 * 9));
    EXPECT_TRUE(d.is_entry(image.base + table4 + 4 * 15));
    EXPECT_FALSE(d.is_entry(image.base + static_cast<uint32_t>(bytes.size()) - 3));
}

// An image without relocations names its procedures only in immediates: a
// MOV of one into memory (a window class's procedure) and a PUSH of another
// (a dialog's) make entries, as relocation targets would; an immediate
// naming bytes that can't be a routine, or the middle of an instruction,
// makes none.  An image with relocations, or the rule
// turned off, takes no immediate.
TEST(Discovery, ImmediatesNamingCodeAreEntriesOfAnImageWithoutRelocations) {
    const uint32_t base = 0x400000;
    const auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    std::vector<uint8_t> bytes{0xC7, 0x44, 0x24, 0x04};  // mov dword [esp+4], base+0x20
    const auto append = [&](std::vector<uint8_t> more) { bytes.insert(bytes.end(), more.begin(), more.end()); };
    append(u32(base + 0x20));
    append({0x68});  // push base+0x28
    append(u32(base + 0x28));
    append({0xB8});  // mov eax, base+0x30: ARPL, which no routine holds
    append(u32(base + 0x30));
    append({0xB9});  // mov ecx, base+0x01: inside the first instruction
    append(u32(base + 0x01));
    append({0xC3});  // ret
    bytes.resize(0x20, 0x90);
    append({0x40, 0xC3});  // 0x20: inc eax; ret
    bytes.resize(0x28, 0x90);
    append({0x31, 0xC0, 0xC3});  // 0x28: xor eax, eax; ret
    bytes.resize(0x30, 0x90);
    append({0x63, 0xC0, 0xC3});  // 0x30: arpl ax, ax; ret
    bytes.resize(0x34, 0);
    append(u32(base));  // 0x34: the entry point's address, relocated in one case
    struct Case {
        const char* name;
        bool relocations, rule;
        std::vector<uint32_t> entries;
    } cases[] = {
        {"without relocations", false, true, {base, base + 0x20, base + 0x28}},
        {"with relocations", true, true, {base}},
        {"the rule off", false, false, {base}},
    };
    for (const Case& k : cases) {
        LoadedImage image = image_of(bytes);
        if (k.relocations) image.relocations.push_back(base + 0x34);
        CodeReader code(image);
        const Discovery d = discover(code, image_seeds(code, k.rule));
        std::vector<uint32_t> entries;
        for (auto& [address, origin] : d.entries) {
            entries.push_back(address);
            if (address != base) {
                EXPECT_EQ(origin, EntryOrigin::immediate) << k.name;
            }
        }
        EXPECT_EQ(entries, k.entries) << k.name;
    }
}

// A code section that ends at the top of the address space, and one that
// declares more bytes than the image holds: the scan for interrupt tables
// ends, and finds a table that ends where the section's bytes end.
TEST(Discovery, ScansCodeAtTheTopOfTheAddressSpace) {
    struct Case {
        uint32_t base, declared_end;
        std::size_t size;
    } cases[] = {
        {0xFFFFF000u, 0xFFFFFFFFu, 0xFFF},
        {0x400000u, 0xFFFFFFFFu, 0x1000},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bytes(k.size, 0x90);
        bytes[0] = 0xC3;
        const std::size_t table = k.size - 8 * 3;
        for (int v = 0; v < 8; ++v) {
            bytes[table + 3 * v] = 0xCD;
            bytes[table + 3 * v + 1] = uint8_t(0x20 + v);
            bytes[table + 3 * v + 2] = 0xC3;
        }
        LoadedImage image = image_of(bytes, k.base);
        image.sections[0].end = k.declared_end;
        CodeReader code(image);
        Discovery d = discover(code, image_seeds(code));
        EXPECT_TRUE(d.is_entry(k.base + static_cast<uint32_t>(table))) << std::hex << k.base;
        EXPECT_TRUE(d.is_entry(k.base + static_cast<uint32_t>(table) + 3 * 7)) << std::hex << k.base;
    }
}

// What the translator keeps of each instruction while it works on a whole
// program: its front end and discovery hold far less than a decoded
// instruction for each one (a program of 300,000 instructions here).
TEST(Discovery, KeepsLittleForEachInstruction) {
    constexpr uint32_t ROUTINES = 50000;
    const std::vector<uint8_t> routine{0xB8, 1, 0, 0, 0,  // mov eax, 1
                                       0x01, 0xD8,        // add eax, ebx
                                       0x83, 0xF8, 0x05,  // cmp eax, 5
                                       0x75, 0x01,        // jne over the inc
                                       0x40,              // inc eax
                                       0xC3};             // ret
    std::vector<uint8_t> bytes;
    const uint32_t first = 5 * ROUTINES + 1;
    for (uint32_t i = 0; i < ROUTINES; ++i) {
        const uint32_t rel = first + i * static_cast<uint32_t>(routine.size()) - (5 * i + 5);
        bytes.insert(bytes.end(), {0xE8, uint8_t(rel), uint8_t(rel >> 8), uint8_t(rel >> 16), uint8_t(rel >> 24)});
    }
    bytes.push_back(0xC3);
    for (uint32_t i = 0; i < ROUTINES; ++i) bytes.insert(bytes.end(), routine.begin(), routine.end());
    const LoadedImage image = image_of(bytes);

    const std::size_t before = mallinfo2().uordblks;
    {
        CodeReader code(image);
        Discovery d = discover(code, image_seeds(code));
        const std::vector<bool> any_ds = any_ds_units(code, d, true);
        std::size_t instructions = 0;
        for (const Unit& u : d.units) instructions += u.insns.size();
        ASSERT_EQ(instructions, ROUTINES * 6 + ROUTINES + 1);
        const double per_instruction = double(mallinfo2().uordblks - before) / double(instructions);
        RecordProperty("bytes_per_instruction", std::to_string(per_instruction));
        EXPECT_LT(per_instruction, 100.0);
    }
}

// A code object enlarged to 12.5 MB of zeros (ADD [EAX], AL without end):
// discovery walks every instruction of it from the entry, and what it keeps
// stays small for each one.
TEST(Discovery, AHugeCodeObjectCostsLittleForEachInstruction) {
    const std::size_t size = 12u * 1024 * 1024 + 512 * 1024;
    const std::size_t before = mallinfo2().uordblks;
    {
        const LoadedImage image = image_of(std::vector<uint8_t>(size, 0));
        const std::size_t image_bytes = mallinfo2().uordblks - before;
        CodeReader code(image);
        Discovery d = discover(code, image_seeds(code));
        std::size_t instructions = 0;
        for (const Unit& u : d.units) instructions += u.insns.size();
        EXPECT_GE(instructions, size / 2 - 1);
        const double per_instruction = double(mallinfo2().uordblks - before - image_bytes) / double(instructions);
        RecordProperty("bytes_per_instruction", std::to_string(per_instruction));
        EXPECT_LT(per_instruction, 100.0);
    }
}

TEST(Discovery, RoutinesThatShareCodeFormOneBody) {
    // 0: entry, calls 0x10 and 0x20.  0x10 jumps into the middle of 0x20.
    std::vector<uint8_t> bytes(0x30, 0x90);
    auto put = [&](std::size_t at, std::vector<uint8_t> code) { std::copy(code.begin(), code.end(), bytes.begin() + at); };
    put(0x00, {0xE8, 0x0B, 0x00, 0x00, 0x00, 0xE8, 0x16, 0x00, 0x00, 0x00, 0xC3});  // call 0x10; call 0x20; ret
    put(0x10, {0xEB, 0x11});                                                           // jmp 0x23
    put(0x20, {0x40, 0x40, 0x40, 0x40, 0xC3});                                         // inc eax x4; ret
    LoadedImage image = image_of(bytes);
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    const Unit& body = d.unit_for(image.base + 0x10);
    EXPECT_TRUE(body.is_body());
    EXPECT_EQ(body.entries, (std::vector<uint32_t>{image.base + 0x10, image.base + 0x20}));
    EXPECT_TRUE(body.has_label(image.base + 0x23));
    EXPECT_FALSE(d.unit_for(image.base).is_body());
}

// A call of a routine that can't return ends its caller's code: what
// follows it (another routine, data) is no part of the caller, so that
// routines whose last call doesn't return aren't glued to the next one.
// A callee returns when a path reaches a RET, also through callees that
// return, recursion and computed jumps; a replaced routine returns.
TEST(Discovery, CodeAfterACallThatDoesntReturnIsTheNextRoutines) {
    // 00: call A; call C; call R; call S; call P; ret
    // 20: N: ud2                         (no way out)
    // 24: M: push eax; call N; pop eax; ret   (no return through its callee)
    // 30: A: inc eax; call M   36: dec eax; ret (C's)   38: C: jmp 36
    // 40: R: test eax, eax; jz 4a; dec eax; call R; 4a: ret   (recursive)
    // 50: S: jmp [eax]                   (may go anywhere)
    // 60: P: call N; popa                (data after the call)
    // 68: K: call L; ret   70: L: ret     (returns once L is known to)
    std::vector<uint8_t> bytes(0x78, 0xCC);
    auto put = [&](std::size_t at, std::vector<uint8_t> code) { std::copy(code.begin(), code.end(), bytes.begin() + at); };
    auto call = [&](std::size_t at, std::size_t to) {
        const uint32_t rel = static_cast<uint32_t>(to - (at + 5));
        put(at, {0xE8, uint8_t(rel), uint8_t(rel >> 8), uint8_t(rel >> 16), uint8_t(rel >> 24)});
    };
    call(0x00, 0x30);
    call(0x05, 0x38);
    call(0x0A, 0x40);
    call(0x0F, 0x50);
    call(0x14, 0x60);
    call(0x19, 0x68);
    put(0x1E, {0xC3});
    put(0x20, {0x0F, 0x0B});
    put(0x24, {0x50});
    call(0x25, 0x20);
    put(0x2A, {0x58, 0xC3});
    put(0x30, {0x40});
    call(0x31, 0x24);
    put(0x36, {0x48, 0xC3, 0xEB, 0xFC});
    put(0x40, {0x85, 0xC0, 0x74, 0x06, 0x48});
    call(0x45, 0x40);
    put(0x4A, {0xC3});
    put(0x50, {0xFF, 0x20});
    call(0x60, 0x20);
    put(0x65, {0x61});
    call(0x68, 0x70);
    put(0x6D, {0xC3});
    put(0x70, {0xC3});
    const uint32_t base = 0x400000;
    {
        LoadedImage image = image_of(bytes);
        CodeReader code(image);
        Discovery d = discover(code, image_seeds(code));
        // The first routine calls A, so it doesn't return either.
        EXPECT_EQ(d.without_return, (std::set<uint32_t>{base, base + 0x20, base + 0x24, base + 0x30, base + 0x60}));
        for (const Unit& u : d.units) EXPECT_FALSE(u.is_body()) << std::hex << u.id();
        EXPECT_FALSE(d.unit_for(base + 0x30).holds(base + 0x36));
        // Should P's call return after all, the routine map says where to.
        const std::vector<bool> any_ds(d.units.size(), false);
        const std::string p = Emitter(code, d, d.unit_of.at(base + 0x60), any_ds, EmitOptions{}).emit();
        EXPECT_NE(p.find("dispatch_guest_call(c, 0x00400065u)"), std::string::npos) << p;
        EXPECT_EQ(p.find("Popa"), std::string::npos) << p;
    }
    {
        // With N replaced by a routine that returns, A runs on into C's
        // code and shares it.
        LoadedImage image = image_of(bytes);
        CodeReader code(image);
        DiscoveryInput input = image_seeds(code);
        input.replaced = {base + 0x20};
        Discovery d = discover(code, input);
        // P still ends in a stop, and the first routine calls it.
        EXPECT_EQ(d.without_return, (std::set<uint32_t>{base, base + 0x60}));
        EXPECT_TRUE(d.unit_for(base + 0x30).is_body());
    }
}

// Switch tables: the compare that bounds the index may be on a byte with
// an immediate of 0x80 or more, on another register or on memory that is
// copied into the index (or on a copy of the index), or what last computed
// the index bounds it; the table is taken only when the index can't change
// between the compare and the jump on any path.  Each case's code
// is at 0x400000, ends in a jump through [index*4 + 0x400100], and its
// default is a RET at 0x400080; the table's 256 entries point to it.
TEST(Discovery, BoundsSwitchTablesOnEveryPath) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::size_t entries;  // 0: no table may be taken
        uint32_t extra_entry = 0;
    } cases[] = {
        // cmp eax, 5; ja D; jmp [eax*4+T]
        {"plain", {0x83, 0xF8, 0x05, 0x77, 0x7B, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00}, 6},
        // movzx eax, byte [esi]; cmp al, 0xa2; ja D; jmp [eax*4+T]
        {"byte immediate", {0x0F, 0xB6, 0x06, 0x3C, 0xA2, 0x77, 0x79, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00}, 0xA3},
        // cmp cl, 0xba; ja D; xor eax, eax; mov al, cl; jmp [eax*4+T]
        {"copied register",
         {0x80, 0xF9, 0xBA, 0x77, 0x7B, 0x31, 0xC0, 0x88, 0xC8, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00}, 0xBB},
        // cmp byte [esp+8], 5; ja D; movzx eax, byte [esp+8]; jmp [eax*4+T]
        {"copied memory",
         {0x80, 0x7C, 0x24, 0x08, 0x05, 0x77, 0x79, 0x0F, 0xB6, 0x44, 0x24, 0x08, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40,
          0x00},
         6},
        // cmp bl, 0x78; ja D; movzx edi, bl; mov edx, [edi*4+T]; jmp edx
        {"through a register",
         {0x80, 0xFB, 0x78, 0x77, 0x7B, 0x0F, 0xB6, 0xFB, 0x8B, 0x14, 0xBD, 0x00, 0x01, 0x40, 0x00, 0xFF, 0xE2}, 0x79},
        // ... ja D; inc eax; jmp [eax*4+T]
        {"byte index changed",
         {0x0F, 0xB6, 0x06, 0x3C, 0xA2, 0x77, 0x79, 0x40, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00}, 0},
        // ... ja D; inc ecx; xor eax, eax; mov al, cl; jmp [eax*4+T]
        {"copied register changed",
         {0x80, 0xF9, 0xBA, 0x77, 0x7B, 0x41, 0x31, 0xC0, 0x88, 0xC8, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00}, 0},
        // ... ja D; mov al, cl; jmp [eax*4+T]: the upper bits of EAX unknown
        {"copy into a part",
         {0x80, 0xF9, 0xBA, 0x77, 0x7B, 0x88, 0xC8, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00}, 0},
        // cmp dword [esp+8], 5; ja D; mov eax, [esp+8]; jmp [eax*4+T]
        {"copied dword",
         {0x83, 0x7C, 0x24, 0x08, 0x05, 0x77, 0x79, 0x8B, 0x44, 0x24, 0x08, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00}, 6},
        // ... ja D; mov dword [esp+8], 9; mov eax, [esp+8]; jmp [eax*4+T]
        {"copied dword stored",
         {0x83, 0x7C, 0x24, 0x08, 0x05, 0x77, 0x79, 0xC7, 0x44, 0x24, 0x08, 0x09, 0x00, 0x00, 0x00, 0x8B, 0x44, 0x24,
          0x08, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00},
         0},
        // ... ja D; add esp, 4; mov eax, [esp+8]; jmp [eax*4+T]
        {"copied dword moved",
         {0x83, 0x7C, 0x24, 0x08, 0x05, 0x77, 0x79, 0x83, 0xC4, 0x04, 0x8B, 0x44, 0x24, 0x08, 0xFF, 0x24, 0x85, 0x00,
          0x01, 0x40, 0x00},
         0},
        // cmp eax, 5; add edx, 1; ja D; jmp [eax*4+T]: JA tests the ADD
        {"flags changed", {0x83, 0xF8, 0x05, 0x83, 0xC2, 0x01, 0x77, 0x78, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00}, 0},
        // movzx edx, dl; jmp [edx*4+T]: a byte has 256 values
        {"whole byte", {0x0F, 0xB6, 0xD2, 0xFF, 0x24, 0x95, 0x00, 0x01, 0x40, 0x00}, 256},
        // shr dl, 5; movzx edx, dl; jmp [edx*4+T]
        {"shifted byte", {0xC0, 0xEA, 0x05, 0x0F, 0xB6, 0xD2, 0xFF, 0x24, 0x95, 0x00, 0x01, 0x40, 0x00}, 8},
        // movzx eax, ax; jmp [eax*4+T]: too many values for a table
        {"whole word", {0x0F, 0xB7, 0xC0, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00}, 0},
        // movzx edi, byte [esi]; mov eax, edi; cmp al, 0x13; ja D; jmp [edi*4+T]
        {"compared copy",
         {0x0F, 0xB6, 0x3E, 0x89, 0xF8, 0x3C, 0x13, 0x77, 0x77, 0xFF, 0x24, 0xBD, 0x00, 0x01, 0x40, 0x00}, 0x14},
        // ... ja D; inc edi; jmp [edi*4+T]
        {"compared copy changed",
         {0x0F, 0xB6, 0x3E, 0x89, 0xF8, 0x3C, 0x13, 0x77, 0x77, 0x47, 0xFF, 0x24, 0xBD, 0x00, 0x01, 0x40, 0x00}, 0},
        // cmp eax, 5; ja D; L: jmp [eax*4+T]; X: jmp L, with X an entry
        {"entered between",
         {0x83, 0xF8, 0x05, 0x77, 0x7B, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00, 0xEB, 0xF7}, 0, 0x40000C},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bytes(0x100 + 4 * 256, 0xCC);
        std::copy(k.code.begin(), k.code.end(), bytes.begin());
        bytes[0x80] = 0xC3;
        for (int i = 0; i < 256; ++i)
            for (int b = 0; b < 4; ++b) bytes[0x100 + 4 * i + b] = uint8_t(0x400080u >> (8 * b));
        LoadedImage image = image_of(bytes);
        CodeReader code(image);
        DiscoveryInput input = image_seeds(code);
        if (k.extra_entry) input.seeds.emplace_back(k.extra_entry, EntryOrigin::extra);
        Discovery d = discover(code, input);
        if (k.entries == 0) {
            EXPECT_TRUE(d.jump_tables.empty()) << k.name;
            EXPECT_EQ(d.unresolved.size(), 1u) << k.name;
        } else {
            ASSERT_EQ(d.jump_tables.size(), 1u) << k.name;
            EXPECT_EQ(d.jump_tables.begin()->second.size(), k.entries) << k.name;
            EXPECT_TRUE(d.unresolved.empty()) << k.name;
        }
    }
}

// Two switch tables back to back: A's at 0x400100 (four entries), B's right
// after it at 0x400110.  A bound proven by a compare gives A exactly its
// entries; a bound from the index's width alone (a byte has 256 values)
// proves none of the words after A's table to be A's, so the table ends
// where B's begins, whether B's jump is met before A's table is read or
// only through one of A's cases, or only a relocation names B's table.
TEST(Discovery, WidthBoundedTableEndsWhereTheNextBegins) {
    constexpr uint32_t base = 0x400000, b_entry = 0x400040;
    struct Case {
        const char* name;
        std::vector<uint8_t> a;  // A's code at 0x400000
        bool b_seeded;           // B an entry of its own; otherwise called from A's first case
        bool relocations;        // the jumps' table addresses relocated, B never reached
    } cases[] = {
        // cmp edx, 3; ja D; jmp [edx*4+A]
        {"compare", {0x83, 0xFA, 0x03, 0x77, 0x7B, 0xFF, 0x24, 0x95, 0x00, 0x01, 0x40, 0x00}, true, false},
        // movzx edx, dl; jmp [edx*4+A]
        {"byte, next jump known", {0x0F, 0xB6, 0xD2, 0xFF, 0x24, 0x95, 0x00, 0x01, 0x40, 0x00}, true, false},
        {"byte, next jump found later", {0x0F, 0xB6, 0xD2, 0xFF, 0x24, 0x95, 0x00, 0x01, 0x40, 0x00}, false, false},
        {"byte, next table relocated", {0x0F, 0xB6, 0xD2, 0xFF, 0x24, 0x95, 0x00, 0x01, 0x40, 0x00}, false, true},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bytes(0x100 + 4 * 256, 0xCC);
        auto put = [&](uint32_t at, std::vector<uint8_t> v) { std::copy(v.begin(), v.end(), bytes.begin() + at); };
        auto word = [&](uint32_t at, uint32_t v) {
            for (int b = 0; b < 4; ++b) bytes[at + b] = uint8_t(v >> (8 * b));
        };
        put(0, k.a);
        // B: cmp eax, 2; ja 0x400060; jmp [eax*4+B]
        put(0x40, {0x83, 0xF8, 0x02, 0x77, 0x1B, 0xFF, 0x24, 0x85, 0x10, 0x01, 0x40, 0x00});
        put(0x60, {0xC3});
        // A's first case: ret, or call B; ret
        if (k.b_seeded || k.relocations)
            put(0x70, {0xC3});
        else
            put(0x70, {0xE8, 0xCB, 0xFF, 0xFF, 0xFF, 0xC3});
        put(0x80, {0xC3, 0xC3, 0xC3, 0xC3});
        put(0x90, {0xC3, 0xC3, 0xC3});
        const uint32_t a_table[] = {0x400070, 0x400081, 0x400082, 0x400083}, b_table[] = {0x400090, 0x400091, 0x400092};
        for (int i = 0; i < 4; ++i) word(0x100 + 4 * i, a_table[i]);
        for (int i = 0; i < 3; ++i) word(0x110 + 4 * i, b_table[i]);
        for (uint32_t at = 0x11C; at < bytes.size(); at += 4) word(at, 0x400080);
        LoadedImage image = image_of(bytes);
        if (k.relocations) image.relocations = {0x400006, 0x400048};
        CodeReader code(image);
        DiscoveryInput input = image_seeds(code);
        if (k.b_seeded) input.seeds.emplace_back(b_entry, EntryOrigin::extra);
        Discovery d = discover(code, input);
        EXPECT_TRUE(d.unresolved.empty()) << k.name;
        const auto jump = d.jump_tables.find(base + k.a.size() - 7);
        ASSERT_NE(jump, d.jump_tables.end()) << k.name;
        EXPECT_EQ(jump->second, std::vector<uint32_t>(std::begin(a_table), std::end(a_table))) << k.name;
        EXPECT_FALSE(d.unit_for(base).has_label(0x400090)) << k.name;
        if (!k.relocations) {
            const auto b = d.jump_tables.find(0x400045);
            ASSERT_NE(b, d.jump_tables.end()) << k.name;
            EXPECT_EQ(b->second, std::vector<uint32_t>(std::begin(b_table), std::end(b_table))) << k.name;
            EXPECT_FALSE(d.unit_for(b_entry).is_body()) << k.name;
        }
    }
}

// The labels of a jump table hold relocations in a relocatable program:
// they are reached through the table's jump, not entries of their own; a
// relocation outside any table still makes one.
TEST(Discovery, RelocationsInAJumpTableMakeNoEntries) {
    // cmp eax, 1; ja D; jmp [eax*4+T]; A: ret; B: ret; ... D: ret; T: dd A, B; dd B
    std::vector<uint8_t> bytes{0x83, 0xF8, 0x01, 0x77, 0x7B, 0xFF, 0x24, 0x85, 0x00, 0x01, 0x40, 0x00, 0xC3, 0xC3};
    bytes.resize(0x10C, 0xCC);
    bytes[0x80] = 0xC3;
    const uint32_t slots[] = {0x40000C, 0x40000D, 0x40000D};
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b) bytes[0x100 + 4 * i + b] = uint8_t(slots[i] >> (8 * b));
    LoadedImage image = image_of(bytes);
    image.relocations = {0x400008, 0x400100, 0x400104, 0x400108};
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    ASSERT_EQ(d.jump_tables.size(), 1u);
    EXPECT_FALSE(d.is_entry(0x40000C));
    EXPECT_TRUE(d.is_entry(0x40000D));  // the third word is no table entry: a relocation like any other
    EXPECT_TRUE(d.unit_for(image.base).has_label(0x40000C));
}

// Relocation targets in the code section: an entry only where they can be
// code.  A relocated displacement of a memory operand is data the
// instruction reads; bytes whose every path decodes to instructions that
// real code never holds (text, floating-point constants), leaves the code,
// or runs into the middle of a known instruction are data; a routine named
// only by a table of pointers, in the code section or in data, stays an
// entry.  Each case's code is at 0x400000, the routine F (known only
// through the relocations unless the case calls it) at 0x400040, G at
// 0x400060, the case's bytes at 0x400100, and a data section at 0x400200.
TEST(Discovery, RelocationTargetsThatAreDataMakeNoEntries) {
    constexpr uint32_t F = 0x400040, G = 0x400060, T = 0x400100, D = 0x400200;
    auto word = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<uint8_t> call_f = {0xE8, 0x3B, 0x00, 0x00, 0x00};  // call F (from 0x400000)
    struct Case {
        const char* name;
        std::vector<uint8_t> code;       // at 0x400000
        std::vector<uint8_t> bytes;      // at 0x400100
        std::vector<uint32_t> sites;     // relocation sites
        std::vector<uint32_t> entries;   // relocation targets that must be entries
        std::vector<uint32_t> not_entries;
        std::vector<uint8_t> data{};     // the data section at 0x400200
        std::size_t data_at_end = 0;     // bytes of the case's own at the code's last bytes
    } cases[] = {
        // push T; ret, with text at T
        {"text pushed", join({{0x68}, word(T), {0xC3}}), {'C', 'o', 'p', 'y', ' ', 't', 'h', 'i', 's', ' ', 't', 'e', 'x', 't', 0},
         {0x400001}, {}, {T}},
        // push T; ret, with a format at T that decodes as code up to the
        // zeros after it (00 00, ADD [EAX], AL)
        {"text that decodes up to its end", join({{0x68}, word(T), {0xC3}}),
         join({std::vector<uint8_t>(std::begin("the task failed at %04x:%04x: %s %x\n"),
                                    std::end("the task failed at %04x:%04x: %s %x\n")),
               {0, 0, 0}}),
         {0x400001}, {}, {T}},
        // push T; ret, T: mov eax, 0; mov [ecx], eax; ret: zeros inside
        // instructions say nothing
        {"a routine with zeros in its immediates", join({{0x68}, word(T), {0xC3}}),
         {0xB8, 0, 0, 0, 0, 0x89, 0x01, 0xC3}, {0x400001}, {T}, {}},
        // push F; ret
        {"routine pushed", join({{0x68}, word(F), {0xC3}}), {}, {0x400001}, {F}, {}},
        // lea eax, [F]; ret: the address is a value
        {"routine's address computed", join({{0x8D, 0x05}, word(F), {0xC3}}), {}, {0x400002}, {F}, {}},
        // mov eax, [F]; ret: code read as memory gives no entry
        {"code read as memory", join({{0x8B, 0x05}, word(F), {0xC3}}), {}, {0x400002}, {}, {F}},
        // mov eax, [F] in its short form
        {"code read as memory, short form", join({{0xA1}, word(F), {0xC3}}), {}, {0x400001}, {}, {F}},
        // fld qword [T]; ret, and push T for the same constant 1.0
        {"floating-point constant", join({{0xDD, 0x05}, word(T), {0x68}, word(T), {0xC3}}),
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0x400002, 0x400007}, {}, {T}},
        // call F; push F+2; ret: the middle of F's second instruction
        {"middle of an instruction", join({call_f, {0x68}, word(F + 2), {0xC3}}), {}, {0x400006}, {}, {F + 2}},
        // call F; push T; ret, T: jmp F+2
        {"jumps into the middle of code", join({call_f, {0x68}, word(T), {0xC3}}),
         join({{0xE9}, word(F + 2 - (T + 5))}), {0x400006}, {}, {T}},
        // push T; ret, T: call far outside the code
        {"calls outside the code", join({{0x68}, word(T), {0xC3}}), join({{0xE8}, word(0x10000000)}), {0x400001}, {}, {T}},
        // push T; ret, T: zero bytes up to the code's end
        {"runs out of the code", join({{0x68}, word(0x4001F8), {0xC3}}), {}, {0x400001}, {}, {0x4001F8}, {}, 8},
        // push T; ret, T: test eax, eax; jz +2; ud2; ret
        {"a routine that traps on one path", join({{0x68}, word(T), {0xC3}}), {0x85, 0xC0, 0x74, 0x02, 0x0F, 0x0B, 0xC3},
         {0x400001}, {T}, {}},
        // push T; ret, T: push ebp; call F; then text (F may not return)
        {"a routine that ends in a call", join({{0x68}, word(T), {0xC3}}), join({{0x55, 0xE8}, word(F - (T + 6)),
         {'a', 'b', 'c', 'o', 'p'}}), {0x400001}, {T}, {}},
        // mov eax, [ecx*4+T]; call eax; ret, T: dd F, G
        {"table of routines in the code", join({{0x8B, 0x04, 0x8D}, word(T), {0xFF, 0xD0, 0xC3}}), join({word(F), word(G)}),
         {0x400003, T, T + 4}, {F, G}, {T}},
        // the same table in a data section
        {"table of routines in data", join({{0x8B, 0x04, 0x8D}, word(D), {0xFF, 0xD0, 0xC3}}), {},
         {0x400003, D, D + 4}, {F, G}, {D}, join({word(F), word(G)})},
    };
    // F: push ebp; mov ebp, esp; mov eax, [ebp+8]; pop ebp; ret.  G: xor eax, eax; ret.
    const std::vector<uint8_t> f = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x5D, 0xC3}, g = {0x31, 0xC0, 0xC3};
    for (const Case& k : cases) {
        std::vector<uint8_t> bytes(0x210, 0xCC);
        std::copy(k.code.begin(), k.code.end(), bytes.begin());
        std::copy(f.begin(), f.end(), bytes.begin() + 0x40);
        std::copy(g.begin(), g.end(), bytes.begin() + 0x60);
        std::copy(k.bytes.begin(), k.bytes.end(), bytes.begin() + 0x100);
        std::fill(bytes.end() - 0x10 - k.data_at_end, bytes.end() - 0x10, 0);
        std::copy(k.data.begin(), k.data.end(), bytes.begin() + 0x200);
        LoadedImage image = image_of(bytes);
        image.sections = {{0x400000, D, true}, {D, D + 0x10, false}};
        image.relocations = k.sites;
        CodeReader code(image);
        Discovery d = discover(code, image_seeds(code));
        for (uint32_t e : k.entries) EXPECT_TRUE(d.is_entry(e)) << k.name << std::hex << ": " << e;
        for (uint32_t e : k.not_entries) EXPECT_FALSE(d.is_entry(e)) << k.name << std::hex << ": " << e;
        // Data taken for code would run into the routines and glue them.
        for (const Unit& u : d.units) EXPECT_FALSE(u.is_body()) << k.name << std::hex << ": " << u.id();
    }
}

// The flags a compare stores before a call or a table jump: only those the
// code it reaches may read before writing them, known from the routines
// of the module (a callee that reads a flag keeps its store; one that
// writes every flag, itself or through a routine it calls or jumps to,
// needs none; before a computed call, what any routine it may reach reads,
// unless other modules link with the image; before a call of a routine
// that leaves by a computed jump, what that jump may reach reads).  Each case begins with the
// compare at 0x400000 (a compare and its branch stay apart, so that the
// branch reads the flags too).
// The flags ("cf zf sf of pf", those stored) that the unit entered at
// `entry` stores into the context before the instruction at `until`, with
// the module's summaries (`known`) or without.
std::string flags_stored_before(SummarisedModule& m, uint32_t entry, uint32_t until, const EmitOptions& options,
                                bool known) {
    static const std::pair<const char*, const char*> FIELDS[] = {
        {"cf", "c.cf ="}, {"zf", "c.zf ="}, {"sf", "c.sf ="}, {"of", "c.of ="}, {"pf", "c.parity_byte ="}};
    std::string text =
        Emitter(m.code, m.d, m.d.unit_of.at(entry), m.any_ds, options, known ? &m.callees : nullptr).emit();
    text = text.substr(0, text.find(fmt::format("// {:08x}", until)));
    std::string stored;
    for (auto [flag, field] : FIELDS)
        if (text.find(field) != std::string::npos) stored += (stored.empty() ? "" : " ") + std::string(flag);
    return stored;
}

TEST(FlagLiveness, StoresOnlyWhatCalleesAndTableTargetsRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t after_compare;  // the offset of the instruction after it
        std::string stored;      // of "cf zf sf of pf", those stored
        uint32_t extra_entry = 0;
        uint32_t other_entry = 0;  // a second extra entry
        bool linked = false;       // the image imports or exports
    } cases[] = {
        // cmp eax, ebx; call F; ret; F: xor ecx, ecx; ret
        {"callee writes all", {0x39, 0xD8, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0x31, 0xC9, 0xC3}, 2, ""},
        // F: adc ecx, 0; ret
        {"callee reads the carry", {0x39, 0xD8, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0x83, 0xD1, 0x00, 0xC3}, 2, "cf"},
        // F: mov ecx, 1; ret
        {"callee writes none",
         {0x39, 0xD8, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0xB9, 0x01, 0x00, 0x00, 0x00, 0xC3}, 2, "cf zf sf of pf"},
        // F: call G; ret; G: xor eax, eax; ret
        {"callee's callee writes all",
         {0x39, 0xD8, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0x31, 0xC0, 0xC3}, 2, ""},
        // F: jmp G; nop; G: xor eax, eax; ret (G a routine of its own)
        {"callee jumps to one that writes all",
         {0x39, 0xD8, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0xEB, 0x01, 0x90, 0x31, 0xC0, 0xC3}, 2, "", 0x40000B},
        // cmp eax, 1; ja D; jmp [eax*4+T]; A: xor ecx, ecx; ret; B: xor edx, edx; ret;
        // D: xor eax, eax; ret; T: dd A, B
        {"table targets write all",
         {0x83, 0xF8, 0x01, 0x77, 0x0D, 0xFF, 0x24, 0x85, 0x15, 0x00, 0x40, 0x00, 0x31, 0xC9, 0xC3, 0x31, 0xD2, 0xC3,
          0x31, 0xC0, 0xC3, 0x0C, 0x00, 0x40, 0x00, 0x0F, 0x00, 0x40, 0x00},
         3, "cf zf"},
        // B: jo A; xor edx, edx; ret
        {"a table target reads the overflow",
         {0x83, 0xF8, 0x01, 0x77, 0x0F, 0xFF, 0x24, 0x85, 0x17, 0x00, 0x40, 0x00, 0x31, 0xC9, 0xC3, 0x70, 0xFB, 0x31,
          0xD2, 0xC3, 0x31, 0xC0, 0xC3, 0x0C, 0x00, 0x40, 0x00, 0x0F, 0x00, 0x40, 0x00},
         3, "cf zf of"},
        // cmp eax, ebx; mov ecx, F; call ecx; xor eax, eax; ret; F: xor ecx, ecx; ret
        // (no relocations: any entry may be reached)
        {"a computed call of routines that write all",
         {0x39, 0xD8, 0xB9, 0x0C, 0x00, 0x40, 0x00, 0xFF, 0xD1, 0x31, 0xC0, 0xC3, 0x31, 0xC9, 0xC3}, 2, "",
         0x40000C},
        // F: adc ecx, 0; ret
        {"a computed call of one that reads the carry",
         {0x39, 0xD8, 0xB9, 0x0C, 0x00, 0x40, 0x00, 0xFF, 0xD1, 0x31, 0xC0, 0xC3, 0x83, 0xD1, 0x00, 0xC3}, 2, "cf",
         0x40000C},
        // F: xor ecx, ecx; ret; G: jo G; xor edx, edx; ret (G never called, but an entry)
        {"another entry a computed call may reach reads the overflow",
         {0x39, 0xD8, 0xB9, 0x0C, 0x00, 0x40, 0x00, 0xFF, 0xD1, 0x31, 0xC0, 0xC3, 0x31, 0xC9, 0xC3, 0x70, 0xFE, 0x31,
          0xD2, 0xC3},
         2, "of", 0x40000C, 0x40000F},
        // cmp eax, ebx; call G; xor eax, eax; ret
        // G: jecxz W; jmp ecx; W: cmp eax, ebx; jno L; inc edx; L: adc eax, 0; ret
        // (the computed jump may reach L, which reads the carry)
        {"a computed jump may reach a label of its routine that reads the carry",
         {0x39, 0xD8, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0xE3, 0x02, 0xFF, 0xE1, 0x39, 0xD8, 0x71, 0x01,
          0x42, 0x83, 0xD0, 0x00, 0xC3},
         2, "cf"},
        {"a computed call in an image other modules link with",
         {0x39, 0xD8, 0xB9, 0x0C, 0x00, 0x40, 0x00, 0xFF, 0xD1, 0x31, 0xC0, 0xC3, 0x31, 0xC9, 0xC3}, 2,
         "cf zf sf of pf", 0x40000C, 0, true},
    };
    EmitOptions options;
    options.register_locals = false;
    options.fused_compares = false;
    for (const Case& k : cases) {
        SummarisedModule m(k.code, [&](DiscoveryInput& input, uint32_t) {
            if (k.extra_entry) input.seeds.emplace_back(k.extra_entry, EntryOrigin::extra);
            if (k.other_entry) input.seeds.emplace_back(k.other_entry, EntryOrigin::extra);
            input.linked = k.linked;
        });
        for (bool known : {true, false})
            EXPECT_EQ(flags_stored_before(m, m.image.base, m.image.base + k.after_compare, options, known),
                      known ? k.stored : "cf zf sf of pf")
                << k.name << (known ? "" : ", callees unknown");
    }
}

// The flags a routine returns with are stored only when a caller may read
// them: the code after its direct calls (and, for a routine a tail jump
// reaches, after the calls of the routine that jumps); for a routine whose
// address is taken, the code after any computed call (and after the calls
// of a routine that leaves by a computed jump, unless the jump loads an
// address outside the module's code), or anyone in an image
// other modules link with or without computed-call-flags.  Each case's
// routine F is "cmp eax, ebx; ret" at `compare`.
TEST(FlagLiveness, ARoutineReturnsOnlyTheFlagsItsCallersRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t compare;
        bool address_taken;
        std::string stored;
        bool relocatable = true;  // the image has relocations (here one, of the entry point)
        bool computed_call_flags = true;
        bool linked = false;      // the image imports or exports
    } cases[] = {
        // call F; xor eax, eax; ret; F: cmp eax, ebx; ret
        {"callers write the flags", {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3}, 8, false, ""},
        {"its address is taken, without computed-call-flags",
         {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3}, 8, true, "cf zf sf of pf", true, false},
        {"its address is taken, no computed call", {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3},
         8, true, ""},
        {"its address is taken in an image other modules link with",
         {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3}, 8, true, "cf zf sf of pf", true, true,
         true},
        // mov ecx, F; call ecx; xor eax, eax; ret; F: ...
        {"the code after a computed call writes the flags",
         {0xB9, 0x0A, 0x00, 0x40, 0x00, 0xFF, 0xD1, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3}, 10, true, ""},
        // mov ecx, F; call ecx; jb $+2; xor eax, eax; ret; F: ...
        {"the code after a computed call reads the carry",
         {0xB9, 0x0C, 0x00, 0x40, 0x00, 0xFF, 0xD1, 0x72, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3}, 12, true, "cf"},
        {"the carry read after a computed call, without computed-call-flags",
         {0xB9, 0x0C, 0x00, 0x40, 0x00, 0xFF, 0xD1, 0x72, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3}, 12, true,
         "cf zf sf of pf", true, false},
        // call G; jb $+2; xor eax, eax; ret; G: mov ecx, F; jmp ecx; F: ...
        {"a computed jump's routine's caller reads the carry",
         {0xE8, 0x05, 0x00, 0x00, 0x00, 0x72, 0x00, 0x31, 0xC0, 0xC3, 0xB9, 0x11, 0x00, 0x40, 0x00, 0xFF, 0xE1, 0x39,
          0xD8, 0xC3},
         0x11, true, "cf"},
        // G: mov ecx, 0xF0000000; jmp ecx (to host code, not into the module)
        {"a jump to host code reaches no routine of the module",
         {0xE8, 0x05, 0x00, 0x00, 0x00, 0x72, 0x00, 0x31, 0xC0, 0xC3, 0xB9, 0x00, 0x00, 0x00, 0xF0, 0xFF, 0xE1, 0x39,
          0xD8, 0xC3},
         0x11, true, ""},
        // call F; jb $+2; xor eax, eax; ret; F: ...
        {"a caller reads the carry", {0xE8, 0x05, 0x00, 0x00, 0x00, 0x72, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3},
         10, false, "cf"},
        // call F; call G; jb $+2; xor eax, eax; ret; G: jmp F; F: ...
        {"a tail caller's caller reads the carry",
         {0xE8, 0x0C, 0x00, 0x00, 0x00, 0xE8, 0x05, 0x00, 0x00, 0x00, 0x72, 0x00, 0x31, 0xC0, 0xC3, 0xEB, 0x00, 0x39,
          0xD8, 0xC3},
         0x11, false, "cf"},
        // call F; ret; F: ... (the entry point's callers may read anything)
        {"the entry point returns what F returns", {0xE8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0x39, 0xD8, 0xC3}, 6, false,
         "cf zf sf of pf"},
        // an image without relocations doesn't tell whose address is taken
        {"no relocations, without computed-call-flags",
         {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3}, 8, false, "cf zf sf of pf", false, false},
        // (with them, any routine may be reached by a computed call; there is none)
        {"no relocations", {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xC3}, 8, false, "", false},
    };
    EmitOptions options;
    options.register_locals = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SummarisedModule m(
            k.code,
            [&](DiscoveryInput& input, uint32_t base) {
                if (k.relocatable) input.relocations.emplace_back(base + 0x100, base);
                if (k.address_taken) input.relocations.emplace_back(base + 0x104, base + k.compare);
                input.linked = k.linked;
            },
            k.computed_call_flags);
        const uint32_t f = m.image.base + k.compare;
        ASSERT_TRUE(m.d.is_entry(f));
        for (bool known : {true, false})
            EXPECT_EQ(flags_stored_before(m, f, f + 2, options, known), known ? k.stored : "cf zf sf of pf")
                << (known ? "" : "callees unknown");
    }
}

// A computed jump with no table stores only the flags that its ways on may
// read: a label of its own routine (through the label switch), an entry a
// computed call may reach, and the routine's callers (a tail call's target
// returns to them what it leaves unwritten).  Each case's routine E begins
// "cmp eax, ebx" at 8 and is called from the entry; F at `f` has its address
// taken.
TEST(FlagLiveness, AComputedJumpStoresWhatItsWaysOnMayRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t f;
        std::string stored;
        bool linked = false;
    } cases[] = {
        // call E; xor eax, eax; ret; E: cmp eax, ebx; jmp ecx; F: xor ecx, ecx; ret
        {"nothing after it reads a flag",
         {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xFF, 0xE1, 0x31, 0xC9, 0xC3}, 12, ""},
        // F: adc ecx, 0; ret
        {"an entry a computed call may reach reads the carry",
         {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xFF, 0xE1, 0x83, 0xD1, 0x00, 0xC3}, 12, "cf"},
        // call E; jb $+2; xor eax, eax; ret; E: ...; F: xor ecx, ecx; ret
        {"the routine's caller reads the carry",
         {0xE8, 0x05, 0x00, 0x00, 0x00, 0x72, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xFF, 0xE1, 0x31, 0xC9, 0xC3}, 14,
         "cf"},
        // E: cmp eax, ebx; jecxz W; jmp ecx; W: cmp eax, ebx; jno L; inc edx; L: adc eax, 0; ret;
        // F: xor ecx, ecx; ret (only the label switch takes the carry of E's compare to L)
        {"a label of its routine reads the carry",
         {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xE3, 0x02, 0xFF, 0xE1, 0x39, 0xD8, 0x71, 0x01,
          0x42, 0x83, 0xD0, 0x00, 0xC3, 0x31, 0xC9, 0xC3},
         23, "cf"},
        {"in an image other modules link with",
         {0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0xFF, 0xE1, 0x31, 0xC9, 0xC3}, 12,
         "cf zf sf of pf", true},
    };
    EmitOptions options;
    options.register_locals = false;
    options.fused_compares = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SummarisedModule m(k.code, [&](DiscoveryInput& input, uint32_t base) {
            input.relocations.emplace_back(base + 0x100, base);
            input.relocations.emplace_back(base + 0x104, base + k.f);
            input.linked = k.linked;
        });
        const uint32_t e = m.image.base + 8 + (k.code[5] == 0x72 ? 2 : 0);
        ASSERT_TRUE(m.d.is_entry(e));
        for (bool known : {true, false})
            EXPECT_EQ(flags_stored_before(m, e, e + 2, options, known), known ? k.stored : "cf zf sf of pf")
                << (known ? "" : "callees unknown");
    }
}

// A flag local is stored into the context only where something may read
// the flag: here F's OF, computed for SETO, is read neither by G nor by
// F's caller (which writes every flag after the call), so neither the call
// of G nor F's return stores it.
TEST(FlagLiveness, AFlagNobodyReadsIsntStored) {
    // call F; xor eax, eax; ret
    // F: cmp eax, ebx; seto cl; call G; cmp eax, ebx; seto dl; ret
    // G: mov ecx, 1; ret
    SummarisedModule m({0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0x39, 0xD8, 0x0F, 0x90, 0xC1, 0xE8, 0x06,
                              0x00, 0x00, 0x00, 0x39, 0xD8, 0x0F, 0x90, 0xC2, 0xC3, 0xB9, 0x01, 0x00, 0x00, 0x00, 0xC3},
                             relocatable);
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "live flag stores" : "every dirty flag stored");
        EmitOptions options;
        options.live_flag_stores = on;
        options.inline_callees = false;
        const std::string text = Emitter(m.code, m.d, m.d.unit_of.at(0x400008), m.any_ds, options, &m.callees).emit();
        const std::size_t call = text.find("r_00400018(c, esp_);"), ret = text.find("return ", text.find("// 00400017"));
        ASSERT_NE(call, std::string::npos) << text;
        ASSERT_NE(ret, std::string::npos) << text;
        const std::string before_call = text.substr(text.find("// 0040000d"), call - text.find("// 0040000d"));
        const std::string before_ret = text.substr(text.find("// 00400017"), ret - text.find("// 00400017"));
        EXPECT_EQ(before_call.find("c.of = of_;") == std::string::npos, on) << before_call;
        EXPECT_EQ(before_ret.find("c.of = of_;") == std::string::npos, on) << before_ret;
        EXPECT_NE(before_call.find("c.ecx = ecx_;"), std::string::npos) << before_call;
    }
}

// A callee placed at its call site computes only the flags the code after
// the call reads: here none, for the caller writes them all.
TEST(FlagLiveness, AnInlinedCalleeComputesOnlyTheFlagsReadAfterIt) {
    // call G; xor eax, eax; ret; G: neg ecx; ret
    SummarisedModule m({0xE8, 0x03, 0x00, 0x00, 0x00, 0x31, 0xC0, 0xC3, 0xF7, 0xD9, 0xC3}, relocatable);
    for (bool on : {true, false}) {
        EmitOptions options;
        options.return_flags = on;
        const std::string text = Emitter(m.code, m.d, 0, m.any_ds, options, &m.callees).emit();
        const std::size_t at = text.find("// 00400008 (inlined)");
        ASSERT_NE(at, std::string::npos) << text;
        const std::string neg = text.substr(at, text.find("c.next_eip", at) - at);
        EXPECT_EQ(neg.find("_ = uint8_t(") == std::string::npos, on) << neg;
    }
}

// Where a callee placed at its call site doesn't come back to the call's
// next instruction, the flags go to the context as its own routine's
// return would leave them: a flag overwritten before the call, or by the
// callee, that nothing after the call reads isn't stored from the value the
// local held before (the compare's, here), and one the code after the call
// reads is.
TEST(FlagLiveness, AnInlinedCalleesOtherWayOutStoresNoOverwrittenFlag) {
    constexpr uint32_t F = 0x400010, G = 0x400030;
    auto call = [](uint32_t from, uint32_t to) {
        const uint32_t rel = to - (from + 5);
        return std::vector<uint8_t>{0xE8, uint8_t(rel), uint8_t(rel >> 8), uint8_t(rel >> 16), uint8_t(rel >> 24)};
    };
    // cmp eax, ebx; nop; setle dl: the NOP keeps the compare from being
    // one comparison with the SETLE, so that its flags are computed
    const std::vector<uint8_t> cmp_setle = {0x39, 0xD8, 0x90, 0x0F, 0x9E, 0xC2}, and_ecx = {0x83, 0xE1, 0x01};
    struct Case {
        const char* name;
        std::vector<uint8_t> after_call;  // after the call of F: xor eax, eax; ret, or setz al; xor ecx, ecx; ret
        bool and_in_f;                    // F: cmp; setle; and; call G; ret, else cmp; setle; call G; ret
        const char* stored;               // the flags F's other way out stores
    } cases[] = {
        {"overwritten before the call", {0x31, 0xC0, 0xC3}, true, ""},
        {"overwritten by the callee", {0x31, 0xC0, 0xC3}, false, ""},
        {"overwritten by the callee and read after", {0x0F, 0x94, 0xC0, 0x31, 0xC9, 0xC3}, false, "zf"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> bytes(0x40, 0x90);
        auto put = [&](uint32_t at, const std::vector<uint8_t>& b) { std::copy(b.begin(), b.end(), bytes.begin() + (at - 0x400000)); };
        put(0x400000, call(0x400000, F));
        put(0x400005, k.after_call);
        std::vector<uint8_t> f = cmp_setle;
        if (k.and_in_f) f.insert(f.end(), and_ecx.begin(), and_ecx.end());
        const uint32_t site = F + uint32_t(f.size());
        const std::vector<uint8_t> c = call(site, G);
        f.insert(f.end(), c.begin(), c.end());
        f.push_back(0xC3);
        put(F, f);
        std::vector<uint8_t> g = k.and_in_f ? std::vector<uint8_t>{0x89, 0xCA} : and_ecx;  // mov edx, ecx or and ecx, 1
        g.push_back(0xC3);
        put(G, g);
        SummarisedModule m(bytes, relocatable);
        const std::string text = Emitter(m.code, m.d, m.d.unit_of.at(F), m.any_ds, EmitOptions{}, &m.callees).emit();
        ASSERT_NE(text.find(fmt::format("// {:08x} (inlined)", G)), std::string::npos) << text;
        const std::size_t out = text.find(fmt::format("if (returned_to != 0x{:08x}u) {{", site + 5));
        ASSERT_NE(out, std::string::npos) << text;
        const std::string way_out = text.substr(out, text.find("return;", out) - out);
        std::string stored;
        for (const char* flag : {"cf", "zf", "sf", "of"})
            if (way_out.find(fmt::format("c.{} = ", flag)) != std::string::npos) stored += (stored.empty() ? "" : " ") + std::string(flag);
        EXPECT_EQ(stored, k.stored) << way_out;
    }
}

// A callee placed at its call site that writes neither guest memory nor ESP
// returns to the address its call stored, so the caller takes that address
// without loading it back; one that writes memory (the return address, or
// anything that might be it) or moves ESP has its return address loaded and
// tested.
TEST(Emission, AnInlinedCalleeThatLeavesTheStackAloneReturnsUntested) {
    constexpr uint32_t G = 0x400020;
    struct Case {
        const char* name;
        std::vector<uint8_t> g;
        bool known;
    } cases[] = {
        // mov edx, [esp+4]; mov eax, edx; neg eax; cmovs eax, edx; ret
        {"registers only", {0x8B, 0x54, 0x24, 0x04, 0x89, 0xD0, 0xF7, 0xD8, 0x0F, 0x48, 0xC2, 0xC3}, true},
        {"a store", {0x89, 0x44, 0x24, 0x04, 0xC3}, false},                                  // mov [esp+4], eax
        {"its return address", {0xC7, 0x04, 0x24, 0x00, 0x00, 0x40, 0x00, 0xC3}, false},     // mov dword [esp], 0x400000
        {"ESP moved", {0x83, 0xC4, 0x04, 0xC3}, false},                                      // add esp, 4
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> bytes(0x40, 0x90);
        const uint32_t rel = G - 0x400005;
        const std::vector<uint8_t> call = {0xE8, uint8_t(rel), uint8_t(rel >> 8), uint8_t(rel >> 16), uint8_t(rel >> 24),
                                           0xC3};
        std::copy(call.begin(), call.end(), bytes.begin());
        std::copy(k.g.begin(), k.g.end(), bytes.begin() + (G - 0x400000));
        SummarisedModule m(bytes, relocatable);
        const std::string text =
            Emitter(m.code, m.d, m.d.unit_of.at(0x400000), m.any_ds, EmitOptions{}, &m.callees).emit();
        ASSERT_NE(text.find(fmt::format("// {:08x} (inlined)", G)), std::string::npos) << text;
        EXPECT_EQ(text.find("const uint32_t returned_to = 0x00400005u;") != std::string::npos, k.known) << text;
        // The routine's own RET loads its return address, and so does the
        // inlined one that may find another.
        std::size_t loads = 0;
        for (std::size_t at = 0; (at = text.find("const uint32_t returned_to = load_u32(", at)) != std::string::npos; ++at)
            ++loads;
        EXPECT_EQ(loads, k.known ? 1u : 2u) << text;
    }
}

// A routine goes straight to its entry's block once its locals are loaded,
// and a switch whose cases span more than a table of label addresses would
// cover is one indexed jump on the table's index (the target it read
// compared with the one the table held), not a search on the target.
// With indexed dispatch off, both go through the label switch.
TEST(Emission, EntriesAndWideSwitchesAreOneIndexedJump) {
    // cmp eax, 99; ja 0x40000c; jmp [eax*4 + 0x401000]; 0x40000c: nop x3, ret;
    // 100 cases 36 bytes apart from 0x400100, each "inc ebx; ret", in
    // another order in the table at 0x401000.
    constexpr uint32_t CASES = 100;
    std::vector<uint8_t> bytes(0x1000 + 4 * CASES, 0x90);
    const uint8_t head[] = {0x83, 0xF8, CASES - 1, 0x77, 0x07, 0xFF, 0x24, 0x85, 0x00, 0x10, 0x40, 0x00, 0x90, 0x90, 0x90, 0xC3};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    for (uint32_t i = 0; i < CASES; ++i) {
        bytes[0x100 + 36 * i] = 0x43;
        bytes[0x100 + 36 * i + 1] = 0xC3;
        const uint32_t target = 0x400100 + 36 * ((i * 37) % CASES);
        for (int b = 0; b < 4; ++b) bytes[0x1000 + 4 * i + b] = uint8_t(target >> (8 * b));
    }
    LoadedImage image = image_of(bytes);
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    ASSERT_EQ(d.jump_tables.size(), 1u);
    const std::vector<bool> any_ds(d.units.size(), false);
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "indexed dispatch" : "without");
        EmitOptions options;
        if (!on) {
            ASSERT_TRUE(turn_off(options, "indexed-dispatch"));
        }
        const std::string text = Emitter(code, d, d.unit_of.at(0x400000), any_ds, options).emit();
        const std::size_t loop = text.find("for (;;) {");
        ASSERT_NE(loop, std::string::npos) << text;
        // The loop begins with the entry's loads and its jump to its block.
        const std::size_t begin = text.find('\n', loop) + 1, end = text.find('\n', begin);
        const std::string first = text.substr(begin, end - begin);
        EXPECT_EQ(first.ends_with("goto L_00400000;"), on) << text;
        EXPECT_EQ(text.find("goto *labels[entry];") != std::string::npos, on) << text;
        EXPECT_EQ(text.find("switch (target) {") != std::string::npos, !on) << text;
    }
}

// A computed jump with no table may go to any label of its routine, where
// the locals are all the code needs: it enters the label switch without
// storing them, and the way out of the routine stores what it left dirty.
TEST(Emission, AnUnknownComputedJumpStoresOnlyOnItsWayOut) {
    // mov ecx, 1; cmp edx, 3; je L; jmp eax; L: inc ecx; ret
    LoadedImage image = image_of({0xB9, 0x01, 0x00, 0x00, 0x00, 0x83, 0xFA, 0x03, 0x74, 0x02, 0xFF, 0xE0, 0x41, 0xC3});
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    ASSERT_EQ(d.unresolved.size(), 1u);
    const std::vector<bool> any_ds(d.units.size(), false);
    const std::string text = Emitter(code, d, 0, any_ds, EmitOptions{}).emit();
    const std::size_t jump = text.find("const uint32_t target", text.find("// 0040000a"));
    const std::size_t enter = text.find("goto dispatch;", jump);
    const std::size_t out = text.find("default:");
    ASSERT_NE(jump, std::string::npos) << text;
    ASSERT_NE(enter, std::string::npos) << text;
    ASSERT_NE(out, std::string::npos) << text;
    EXPECT_EQ(text.substr(jump, enter - jump).find("c.ecx = ecx_;"), std::string::npos) << text;
    const std::string way_out = text.substr(out, text.find("dispatch_guest_call", out) - out);
    EXPECT_NE(way_out.find("c.ecx = ecx_;"), std::string::npos) << text;
    EXPECT_NE(way_out.find("c.cf = cf_;"), std::string::npos) << text;  // the compare's flags, seen by any target
    EXPECT_LT(text.find("dispatch:"), text.find("switch (label)")) << text;
}

// A computed jump that goes on through the label switch, with the x87
// slots as the context holds them, leaves them so for the blocks it may
// reach: here K, reached from a jump after a pop (the top changed, no
// register written), stores the top before its call but none of the eight
// registers; with x87-slot-flush off it counts them all as changed.  (With
// x87 stretches, below, the jump stores what it changed itself.)
TEST(Emission, AComputedJumpLeavesUnchangedX87SlotsUnchanged) {
    // cmp edx, 3; je X; cmp edx, 4; je K; jmp eax
    // X: fstp dword [esi]; jmp eax
    // K: call G; ret
    // G: mov ecx, 1; ret
    LoadedImage image = image_of({0x83, 0xFA, 0x03, 0x74, 0x07, 0x83, 0xFA, 0x04, 0x74, 0x06, 0xFF, 0xE0, 0xD9, 0x1E,
                                  0xFF, 0xE0, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0xB9, 0x01, 0x00, 0x00, 0x00, 0xC3});
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    ASSERT_EQ(d.unresolved.size(), 2u);
    const std::vector<bool> any_ds(d.units.size(), false);
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "x87-slot-flush" : "every slot changed");
        EmitOptions options;
        options.inline_callees = false;
        options.x87_slot_flush = on;
        options.x87_stretches = false;
        const std::string text = Emitter(code, d, d.unit_of.at(0x400000), any_ds, options).emit();
        const std::size_t k = text.find("// 00400010"), call = text.find("r_00400016(c, esp_);", k);
        ASSERT_NE(k, std::string::npos) << text;
        ASSERT_NE(call, std::string::npos) << text;
        const std::string before_call = text.substr(k, call - k);
        EXPECT_NE(before_call.find("c.fpu_top = "), std::string::npos) << before_call;
        EXPECT_EQ(before_call.find("c.fpu_st[") == std::string::npos, on) << before_call;
    }
}

// With x87 stretches the x87 locals are held only from where code uses
// them to where it reaches the context or jumps through the label switch:
// the jump after the pop stores the top (and no register), the block it
// reaches through the switch holds nothing of the x87 stack, so its call
// stores nothing of it, and the code after that call loads none of it.
TEST(Emission, X87LocalsAreHeldOnlyWhereCodeUsesThem) {
    // cmp edx, 3; je X; cmp edx, 4; je K; jmp eax
    // X: fstp dword [esi]; jmp eax
    // K: call G; ret
    // G: mov ecx, 1; ret
    LoadedImage image = image_of({0x83, 0xFA, 0x03, 0x74, 0x07, 0x83, 0xFA, 0x04, 0x74, 0x06, 0xFF, 0xE0, 0xD9, 0x1E,
                                  0xFF, 0xE0, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xC3, 0xB9, 0x01, 0x00, 0x00, 0x00, 0xC3});
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    const std::vector<bool> any_ds(d.units.size(), false);
    EmitOptions options;
    options.inline_callees = false;
    const std::string text = Emitter(code, d, d.unit_of.at(0x400000), any_ds, options).emit();
    const std::size_t x = text.find("// 0040000e"), enter = text.find("goto dispatch;", x);
    const std::size_t k = text.find("// 00400010"), call = text.find("r_00400016(c, esp_);", k);
    const std::size_t after = text.find("// 00400015", call);
    ASSERT_NE(enter, std::string::npos) << text;
    ASSERT_NE(call, std::string::npos) << text;
    ASSERT_NE(after, std::string::npos) << text;
    const std::string jump = text.substr(x, enter - x);
    EXPECT_NE(jump.find("c.fpu_top = "), std::string::npos) << jump;
    EXPECT_EQ(jump.find("c.fpu_st["), std::string::npos) << jump;
    EXPECT_EQ(text.substr(k, after - k).find("fpu_"), std::string::npos) << text.substr(k, after - k);
}

// String instructions without a repeat prefix work on the register locals
// (nothing stored before them, nothing loaded after), their source through
// its segment; with a repeat, or with the inline forms turned off, they
// call their helpers between a store and a load of the locals.  With an
// address size prefix (SI and DI) they are stops.
TEST(Emission, StringInstructionsWithoutARepeatKeepToTheLocals) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // followed by inc esi; ret
        const char* inline_text;    // what the inline form holds
        const char* helper;         // the helper call otherwise
    } cases[] = {
        {"movsb", {0xA4}, "store_u8(mem, uint32_t(es_base_ + edi_), uint8_t(v));", "string_movs(c, 1, false, SEG_DS);"},
        {"movsd", {0xA5}, "const uint32_t v = load_u32(mem, esi_);", "string_movs(c, 4, false, SEG_DS);"},
        {"fs movsw", {0x64, 0x66, 0xA5}, "load_u16(mem, uint32_t(fs_base_ + esi_))",
         "string_movs(c, 2, false, SEG_FS);"},
        {"ss lodsb", {0x36, 0xAC}, "eax_ = (eax_ & ~0xffu) | (uint32_t(uint32_t(load_u8(mem, esi_))) & 0xffu);",
         "string_lods(c, 1, false, SEG_SS);"},
        {"stosw", {0x66, 0xAB}, "store_u16(mem, uint32_t(es_base_ + edi_), uint16_t(eax_));",
         "string_stos(c, 2, false);"},
        {"cmpsd", {0xA7}, "const uint32_t b = load_u32(mem, uint32_t(es_base_ + edi_));",
         "string_cmps(c, 4, 0, SEG_DS);"},
        {"scasb", {0xAE}, "const uint32_t a = (eax_ & 0xffu);", "string_scas(c, 1, 0);"},
        {"rep movsd", {0xF3, 0xA5}, nullptr, "string_movs(c, 4, true, SEG_DS);"},
        {"repne scasb", {0xF2, 0xAE}, nullptr, "string_scas(c, 1, 2);"},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bytes = k.code;
        bytes.insert(bytes.end(), {0x46, 0xC3});
        LoadedImage image = image_of(bytes);
        CodeReader code(image);
        Discovery d = discover(code, image_seeds(code));
        const std::vector<bool> any_ds(d.units.size(), false);
        for (bool inlined : {true, false}) {
            SCOPED_TRACE(fmt::format("{}{}", k.name, inlined ? "" : ", inline forms off"));
            EmitOptions options;
            options.pinned_registers = false;  // the text of locals for EBX, ESI, EDI
            options.inline_strings = inlined;
            const std::string text = Emitter(code, d, 0, any_ds, options).emit();
            const std::size_t at = text.find("// 00400000");
            const std::string insn = text.substr(at, text.find(fmt::format("// {:08x}", 0x400000 + k.code.size())) - at);
            if (inlined && k.inline_text) {
                EXPECT_NE(insn.find(k.inline_text), std::string::npos) << insn;
                EXPECT_NE(insn.find("const uint32_t step = "), std::string::npos) << insn;
                EXPECT_EQ(insn.find("string_"), std::string::npos) << insn;
                EXPECT_EQ(insn.find("c.esi = esi_;"), std::string::npos) << insn;
                EXPECT_EQ(insn.find("esi_ = c.esi;"), std::string::npos) << insn;
            } else {
                EXPECT_NE(insn.find(k.helper), std::string::npos) << insn;
                EXPECT_NE(insn.find("esi_ = c.esi;"), std::string::npos) << insn;
            }
        }
    }
    // a16 movsb; ret
    LoadedImage image = image_of({0x67, 0xA4, 0xC3});
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    const std::vector<bool> any_ds(d.units.size(), false);
    const std::string text = Emitter(code, d, 0, any_ds, EmitOptions{}).emit();
    EXPECT_NE(text.find("untranslated(c, 0x00400000u, \"Movsb\");"), std::string::npos) << text;
}

// The segment bases that a unit adds live in locals loaded with the
// registers (at the loop's top, after a call) and never stored; a segment
// load in the unit loads its base's local again from the context.  With
// segment-base-locals off the bases are read from the context at each use.
TEST(Emission, SegmentBasesAreLocalsLoadedWithTheRegistersAndNeverStored) {
    // 0: movsb; 1: call 0x0e; 6: stosb; 7: mov es, ax; 9: stosd; a: jmp 0;
    // c: nop; nop; e: push eax; pop es; inc eax; ret (placed at the call
    // site: two of them would not be)
    LoadedImage image = image_of({0xA4, 0xE8, 0x08, 0x00, 0x00, 0x00, 0xAA, 0x8E, 0xC0, 0xAB, 0xEB, 0xF4,
                                  0x90, 0x90, 0x50, 0x07, 0x40, 0xC3});
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    const std::vector<bool> any_ds(d.units.size(), false);
    for (bool inlined : {true, false}) {
        SCOPED_TRACE(inlined ? "callee inlined" : "callee called");
        EmitOptions options;
        options.pinned_registers = false;  // the text of locals for EBX, ESI, EDI
        options.inline_callees = inlined;
        const std::string text = Emitter(code, d, d.unit_of.at(0x400000), any_ds, options).emit();
        auto count = [&](const std::string& s) {
            std::size_t n = 0;
            for (std::size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("c.segment_base[SEG_ES] + "), 0u) << text;
        EXPECT_EQ(count("es_base_ + edi_"), 3u) << text;
        EXPECT_EQ(count("c.segment_base[SEG_ES] = "), 0u) << text;  // never stored
        // Loaded at the loop's top, at the poll and after the call when it
        // is one (or the trace where it is placed, and where the code after
        // it resumes); after MOV ES, and POP ES where the callee is placed,
        // from the context.
        EXPECT_EQ(count("es_base_ = c.segment_base[SEG_ES];"), inlined ? 4u : 3u) << text;
        EXPECT_EQ(count("es_base_ = (c).segment_base[SEG_ES];"), inlined ? 2u : 1u) << text;
        const std::size_t call = text.find("r_0040000e(c, esp_);");
        if (!inlined) {
            ASSERT_NE(call, std::string::npos) << text;
            EXPECT_NE(text.find("es_base_ = c.segment_base[SEG_ES];", call), std::string::npos) << text;
        }
        EXPECT_NE(text.find("uint32_t es_base_;"), std::string::npos) << text;
    }
    EmitOptions off;
    off.pinned_registers = false;
    ASSERT_TRUE(turn_off(off, "segment-base-locals"));
    const std::string text = Emitter(code, d, d.unit_of.at(0x400000), any_ds, off).emit();
    EXPECT_EQ(text.find("es_base_"), std::string::npos) << text;
    EXPECT_NE(text.find("uint32_t((c).segment_base[SEG_ES] + edi_)"), std::string::npos) << text;
}

// A CMP or TEST right before the instruction that tests one of its
// conditions: the condition is a comparison of the compare's operands, and
// the compare stores no flag that nothing else reads.  The conditions of
// OF and PF alone stay on the flags.  Each case is the compare and the
// test at 0x400000, then "xor eax, eax; ret" and at 0x400007 "xor ecx, ecx;
// ret" (the branches' target): no flag is read after the test.
TEST(Emission, ACompareAndItsTestAreOneComparison) {
    struct Case {
        std::vector<uint8_t> code;
        const char* condition;  // nullptr: not fused
    } cases[] = {
        {{0x39, 0xD8, 0x7C, 0x03}, "if (int32_t(eax_) < int32_t(ebx_)) {"},        // cmp eax, ebx; jl
        {{0x3C, 0x80, 0x77, 0x03}, "if ((eax_ & 0xffu) > 0x00000080u) {"},         // cmp al, 0x80; ja
        {{0x39, 0x18, 0x7E, 0x03}, "if (int32_t(load_u32(mem, FlatAddress{wide(eax_)})) <= int32_t(ebx_)) {"},  // cmp [eax], ebx; jle
        {{0x85, 0xC0, 0x79, 0x03}, "if (int32_t((eax_ & eax_)) >= 0) {"},           // test eax, eax; jns
        {{0x66, 0x39, 0xD8, 0x0F, 0x9F, 0xC1},  // cmp ax, bx; setg cl
         "(int16_t((eax_ & 0xffffu)) > int16_t((ebx_ & 0xffffu))) ? 1u : 0u"},
        {{0x39, 0xD8, 0x70, 0x03}, nullptr},                                       // cmp eax, ebx; jo
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bytes = k.code;
        bytes.insert(bytes.end(), {0x31, 0xC0, 0xC3});
        if (bytes.size() == 7) bytes.insert(bytes.end(), {0x31, 0xC9, 0xC3});  // the branch target
        SummarisedModule m(bytes);
        for (bool fused : {true, false}) {
            SCOPED_TRACE(fmt::format("case {}{}", &k - cases, fused ? "" : ", fusing off"));
            EmitOptions options;
            options.pinned_registers = false;  // the text of locals for EBX, ESI, EDI
            options.fused_compares = fused;
            const std::string text = Emitter(m.code, m.d, 0, m.any_ds, options, &m.callees).emit();
            const std::size_t test = text.find("// 00400002") != std::string::npos ? text.find("// 00400002")
                                                                                    : text.find("// 00400003");
            const std::size_t at = text.find("// 00400000");
            const std::string compare = text.substr(at, text.find("// 004", at + 1) - at);
            const std::string tested = text.substr(test, text.find("// 004", test + 1) - test);
            const bool stores = compare.find("_ = uint8_t(") != std::string::npos;
            if (fused && k.condition) {
                EXPECT_NE(tested.find(k.condition), std::string::npos) << tested;
                EXPECT_FALSE(stores) << compare;
            } else {
                EXPECT_TRUE(stores) << compare;
                if (k.condition) {
                    EXPECT_EQ(tested.find(k.condition), std::string::npos) << tested;
                }
            }
        }
    }
}

// A unit whose text exceeds the part size is cut into parts of about
// equal size, at the routines of a body where it can be: here eight
// routines that share code, cut into about four parts.
// Each part is a function of its own, declared for the others, which the
// body's function runs one after another: a jump into another part gives
// back the state for that part.
TEST(Emission, SplitsALargeUnitAtItsRoutines) {
    constexpr uint32_t ROUTINES = 8, SIZE = 0x40;
    std::vector<uint8_t> bytes(0x100 + ROUTINES * SIZE, 0x40);  // inc eax
    for (uint32_t i = 0; i < ROUTINES; ++i) {  // the entry point calls each routine
        const uint32_t rel = 0x100 + i * SIZE - (5 * i + 5);
        bytes[5 * i] = 0xE8;
        for (int b = 0; b < 4; ++b) bytes[5 * i + 1 + b] = uint8_t(rel >> (8 * b));
    }
    bytes[5 * ROUTINES] = 0xC3;
    // Each routine ends in a jump past the first instruction of the next,
    // which makes them one body; the last returns.
    for (uint32_t i = 0; i + 1 < ROUTINES; ++i) {
        bytes[0x100 + i * SIZE + SIZE - 2] = 0xEB;
        bytes[0x100 + i * SIZE + SIZE - 1] = 0x01;
    }
    bytes.back() = 0xC3;
    LoadedImage image = image_of(bytes);
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    const std::size_t unit = d.unit_of.at(image.base + 0x100);
    ASSERT_TRUE(d.units[unit].is_body());
    const std::vector<bool> any_ds(d.units.size(), false);
    const std::size_t whole = Emitter(code, d, unit, any_ds, EmitOptions{}).emit().size();

    EmitOptions options;
    options.part_size = whole / 4;
    Emitter emitter(code, d, unit, any_ds, options);
    const std::vector<std::string> parts = emitter.emit_parts();
    ASSERT_GE(parts.size(), 3u);
    ASSERT_LE(parts.size(), 5u);
    std::vector<uint32_t> starts;  // the first routine of each part
    for (const std::string& part : parts) {
        const std::size_t at = part.find("case 0x");
        ASSERT_NE(at, std::string::npos);
        starts.push_back(static_cast<uint32_t>(std::stoul(part.substr(at + 5, 10), nullptr, 16)));
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(fmt::format("part {} at {:#x}", k, starts[k]));
        EXPECT_EQ((starts[k] - image.base - 0x100) % SIZE, 0u);  // a routine's entry
        const std::string head =
            fmt::format("[[gnu::noinline]] uint64_t b_00400100_p{}(GuestContext& c, uint64_t state)", k);
        EXPECT_NE(parts[k].find(head + " {"), std::string::npos);
        EXPECT_NE(emitter.part_declarations().find(head + ";"), std::string::npos);
        // The body's function runs the part a state names.
        EXPECT_NE(parts[0].find(fmt::format("case {}: state = b_00400100_p{}(c, state); continue;", k, k)),
                  std::string::npos);
        if (k + 1 == parts.size()) break;
        EXPECT_EQ(parts[k].find(fmt::format("case 0x{:08x}u:", starts[k + 1])), std::string::npos);
        // The jump into the next part's first routine, past its entry: the
        // second label that part is entered at (its numbers begin at 2).
        EXPECT_NE(parts[k].find(fmt::format("return part_state({}, 3);", k + 1)), std::string::npos);
        // There, with the locals its code needs loaded.
        const std::size_t arm = parts[k + 1].find("case 3: ");
        ASSERT_NE(arm, std::string::npos);
        const std::string arm_text = parts[k + 1].substr(arm, parts[k + 1].find('\n', arm) - arm);
        EXPECT_TRUE(arm_text.ends_with(fmt::format(" goto L_{:08x};", starts[k + 1] + 1))) << arm_text;
        EXPECT_NE(arm_text.find("eax_ = c.eax;"), std::string::npos) << arm_text;
    }
    // The last routine's stub enters the body at its entry's number, which
    // the body's function turns into the state of the part that holds it.
    EXPECT_NE(parts[0].find("GuestReturn r_004002c0(GuestContext& c, uint64_t esp_in) {"), std::string::npos);
    EXPECT_NE(parts[0].find("return b_00400100(c, 7u);"), std::string::npos);
    EXPECT_NE(parts[0].find(fmt::format("case 7: state = part_state({}, ", parts.size() - 1)), std::string::npos);
}

// A split unit keeps a table jump and the blocks its table names in one
// part, where their size allows, and ends the part elsewhere: here the
// table's 24 targets lie in the middle of the unit, between two runs of
// blocks that each go on into the next, and the part ends in one of those.
TEST(Emission, ASplitKeepsATablesTargetsInTheJumpsPart) {
    // R: 120 blocks "add ecx, 1; jz +0"; cmp eax, 23; ja S; jmp [eax*4 + T];
    // 24 targets "inc ebx; jmp S"; S: 120 blocks more; ret; T: the table.
    constexpr uint32_t CASES = 24, RUN = 120;
    const uint32_t base = 0x400000;
    std::vector<uint8_t> bytes;
    auto add_run = [&] {
        for (uint32_t i = 0; i < RUN; ++i) bytes.insert(bytes.end(), {0x83, 0xC1, 0x01, 0x74, 0x00});
    };
    auto rel32 = [&](uint32_t from_next, uint32_t to) {
        const uint32_t v = to - from_next;
        bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    add_run();
    const uint32_t jump = base + uint32_t(bytes.size()) + 9, first_target = jump + 7;
    const uint32_t second_run = first_target + CASES * 6, table = second_run + RUN * 5 + 1;
    bytes.insert(bytes.end(), {0x83, 0xF8, CASES - 1, 0x0F, 0x87});
    rel32(jump, second_run);
    bytes.insert(bytes.end(), {0xFF, 0x24, 0x85});
    rel32(0, table);
    for (uint32_t i = 0; i < CASES; ++i) {
        bytes.insert(bytes.end(), {0x43, 0xE9});
        rel32(first_target + 6 * i + 6, second_run);
    }
    add_run();
    bytes.push_back(0xC3);
    for (uint32_t i = 0; i < CASES; ++i) rel32(0, first_target + 6 * ((i * 7) % CASES));
    LoadedImage image = image_of(bytes);
    CodeReader code(image);
    Discovery d = discover(code, image_seeds(code));
    ASSERT_EQ(d.jump_tables.size(), 1u);
    const std::size_t unit = d.unit_of.at(base);
    const std::vector<bool> any_ds(d.units.size(), false);
    const std::size_t whole = Emitter(code, d, unit, any_ds, EmitOptions{}).emit().size();
    EmitOptions options;
    options.part_size = whole * 3 / 5;
    const std::vector<std::string> parts = Emitter(code, d, unit, any_ds, options).emit_parts();
    ASSERT_EQ(parts.size(), 2u);
    const std::string at_jump = fmt::format("// {:08x} jmp", jump);
    const std::size_t holder = parts[0].find(at_jump) != std::string::npos ? 0 : 1;
    ASSERT_NE(parts[holder].find(at_jump), std::string::npos);
    for (uint32_t i = 0; i < CASES; ++i)
        EXPECT_NE(parts[holder].find(fmt::format("case 0x{:08x}u:", first_target + 6 * i)), std::string::npos) << i;
    for (const std::string& part : parts) EXPECT_EQ(part.find(fmt::format("Y_{:08x}_", jump)), std::string::npos);
}

// Two editions of GAME.EXE: A, loaded at 0x1000000 with its Miles entries
// at 0x100..0x120 and a Glide gate at 0x200 of the image, and B, loaded at
// 0x2000000 with its entries at 0x180..0x1a0 and no gate.
EditionTable two_editions() {
    EditionTable t;
    t.editions.push_back({"a", "GAME.EXE", "edition A", 0x1000000, 0x1000100, 0x1000200});
    t.editions.push_back({"b", "GAME.EXE@b", "edition B", 0x2000000, 0x2000180, 0});
    t.editions.push_back({"c", "OTHER.EXE", "edition C", 0x3000000, 0x3000100, 0});
    t.miles_offsets = {0, 0x10, 0x20};
    return t;
}

// An image at 0x400000 whose code calls the given offsets of the image, and
// whose one pointer makes it movable.
LoadedImage calling(const std::vector<uint32_t>& offsets) {
    std::vector<uint8_t> bytes(0x400, 0xCC);
    uint32_t at = 0x10;
    for (uint32_t target : offsets) {
        const uint32_t rel = target - (at + 5);
        bytes[at] = 0xE8;
        for (int i = 0; i < 4; ++i) bytes[at + 1 + i] = uint8_t(rel >> (8 * i));
        at += 5;
    }
    LoadedImage image = image_of(bytes);
    image.relocations.push_back(0x400000 + 0x3F0);
    return image;
}

TEST(Editions, AreToldApartByWhatTheirCodeCalls) {
    const EditionTable table = two_editions();
    struct Case {
        const char* what;
        std::vector<uint32_t> calls;
        const char* file;
        const char* edition;  // "" for none
    } cases[] = {
        {"A's entries and two gate calls", {0x100, 0x110, 0x120, 0x200, 0x200}, "game.exe", "a"},
        {"two of A's three entries suffice", {0x100, 0x120, 0x200, 0x200}, "GAME.EXE", "a"},
        {"A's entries but one gate call", {0x100, 0x110, 0x120, 0x200}, "GAME.EXE", ""},
        {"B's entries", {0x180, 0x190, 0x1a0}, "Game.Exe", "b"},
        {"both editions' entries: B's count more", {0x100, 0x110, 0x200, 0x200, 0x180, 0x190, 0x1a0}, "GAME.EXE", "b"},
        {"one entry of each", {0x100, 0x180}, "GAME.EXE", ""},
        {"A's entries under another name", {0x100, 0x110, 0x120, 0x200, 0x200}, "GAME2.EXE", ""},
    };
    for (const Case& k : cases) {
        const Identification id = identify_edition(calling(k.calls), k.file, table);
        EXPECT_EQ(id.edition ? id.edition->name : std::string(), k.edition) << k.what << ": " << id.report;
    }
}

TEST(Editions, AFileThatCantMoveToAnEditionsBaseIsntIt) {
    LoadedImage image = calling({0x180, 0x190, 0x1a0});
    image.relocations.clear();
    const Identification id = identify_edition(image, "GAME.EXE", two_editions());
    EXPECT_EQ(id.edition, nullptr);
    EXPECT_NE(id.report.find("0 of b's 3 Miles entries are reached"), std::string::npos) << id.report;
}

// Options that write module "m" of "m.exe" into `dir`.
TranslateOptions writer_options(const std::filesystem::path& dir) {
    TranslateOptions o;
    o.module_name = "m";
    o.name_space = "m";
    o.out_dir = dir.string();
    o.source_name = "m.exe";
    return o;
}

// A file system that takes only part of what is written (here a limit on
// the size of the files this process writes) makes the run fail: the bytes
// that only reach the disk when the file is closed count too.
TEST(Writer, CutsShardsBySize) {
    struct Case {
        std::vector<std::size_t> sizes;
        int shards;
        std::vector<std::size_t> cuts;
    } cases[] = {
        {{100, 100, 100, 100}, 2, {0, 2, 4}},
        {{10, 10, 10, 10, 10, 10, 400}, 2, {0, 6, 7}},
        {{1000, 10, 10, 10, 10}, 3, {0, 1, 3, 5}},
        {{50}, 3, {0, 1, 1, 1}},
        {{}, 2, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> texts;
        for (std::size_t n : k.sizes) texts.emplace_back(n, 'x');
        EXPECT_EQ(shard_cuts(texts, k.shards), k.cuts) << k.sizes.size() << " units, " << k.shards << " shards";
    }
}

// A run with fewer shards than the last one leaves none of the old ones.
TEST(Writer, RemovesShardsOfAnEarlierRun) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "translate_fewer_shards";
    std::filesystem::remove_all(dir);
    TranslateOptions o = writer_options(dir);
    std::string error;
    for (int shards : {4, 2}) {
        o.shards = shards;
        ASSERT_TRUE(translate_image(image_of({0x40, 0xC3}), o, error)) << error;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(std::filesystem::exists(dir / shard_file_name("m", k)), k < 2) << k;
    std::filesystem::remove_all(dir);
}

TEST(Writer, AFileThatIsntWrittenWholeFailsTheRun) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "translate_short_write";
    std::filesystem::remove_all(dir);
    LoadedImage image = image_of({0x40, 0xC3});  // INC EAX; RET
    const TranslateOptions o = writer_options(dir);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = translate_image(image, o, error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_NE(error.find("couldn't write"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "m_routines.h"));
    EXPECT_FALSE(std::filesystem::exists(dir / "m_routines.h.tmp"));
    std::filesystem::remove_all(dir);
}

// An extra entry outside the program's code is an error, not a silent
// no-op; a module without code (an edition whose file is absent) keeps its
// rows whatever the entries say.
TEST(Writer, AnExtraEntryOutsideTheCodeFailsTheRun) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "translate_extra_entry";
    struct Case {
        const char* what;
        LoadedImage image;
        uint32_t entry;
        bool written;
    } cases[] = {
        {"an entry in the code", image_of({0x40, 0xC3, 0xC3}), 0x400002, true},
        {"an entry past the code", image_of({0x40, 0xC3}), 0x400002, false},
        {"an entry far from the code", image_of({0x40, 0xC3}), 0x12345678, false},
        {"a module without code", LoadedImage{}, 0x12345678, true},
    };
    for (const Case& k : cases) {
        std::filesystem::remove_all(dir);
        TranslateOptions o = writer_options(dir);
        o.extra_entries = {k.entry};
        std::string error;
        EXPECT_EQ(translate_image(k.image, o, error), k.written) << k.what << ": " << error;
        if (!k.written) {
            EXPECT_NE(error.find(fmt::format("{:#010x}", k.entry)), std::string::npos) << error;
        }
    }
    std::filesystem::remove_all(dir);
}

// The report is JSON whatever the file is called: quotes, backslashes and
// control characters are escaped, UTF-8 is kept, and bytes that aren't UTF-8
// are read as Latin-1.
TEST(Writer, TheReportEscapesTheFileName) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "translate_report_name";
    struct Case {
        std::string name;
        std::string json;
    } cases[] = {
        {"a\"b\\c.exe", R"("a\"b\\c.exe")"},
        {"tab\there\x01.exe", R"("tab\u0009here\u0001.exe")"},
        {"caf\xc3\xa9.exe", "\"caf\xc3\xa9.exe\""},
        {"caf\xe9.exe", R"("caf\u00e9.exe")"},
        {"\xc3(\xed\xa0\x80.exe", R"("\u00c3(\u00ed\u00a0\u0080.exe")"},
    };
    for (const Case& k : cases) {
        std::filesystem::remove_all(dir);
        TranslateOptions o = writer_options(dir);
        o.source_name = k.name;
        std::string error;
        ASSERT_TRUE(translate_image(image_of({0xC3}), o, error)) << error;
        std::ifstream in(dir / "m_report.json");
        const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(report.find("\"file\": " + k.json + ","), std::string::npos) << report;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

// The translator's front end and discovery on small images built in place:
// bytes the decoder rejects and instructions cut off by the end of the code
// become named stops; runs of one-instruction interrupt routines become
// entries; overlapping routines share a body.
#include <gtest/gtest.h>

#include "decoder.h"
#include "discovery.h"
#include "emit.h"

namespace {

LoadedImage image_of(std::vector<uint8_t> bytes, uint32_t base = 0x400000) {
    LoadedImage image;
    image.base = base;
    image.entry = base;
    image.sections.push_back({base, base + static_cast<uint32_t>(bytes.size()), true});
    image.image = std::move(bytes);
    return image;
}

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
    std::string text = Emitter(code, d, d.units[0]).emit();
    EXPECT_NE(text.find("untranslated(c, 0x00400001u, \"Instruction cut off by the end of the code\");"),
              std::string::npos)
        << text;
    EXPECT_EQ(d.untranslated.at("Instruction cut off by the end of the code"), 1u);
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
    EXPECT_TRUE(body.labels.contains(image.base + 0x23));
    EXPECT_FALSE(d.unit_for(image.base).is_body());
}

}  // namespace

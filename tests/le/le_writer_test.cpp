// le_writer's files loaded by the LE loader, against images that other tools
// make of the same programs: nasm -f bin at the matching origin, and objcopy
// of the ELF linked at each origin.  The relocation sites are the ones
// readelf lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "le/le_loader.h"
#include "pe/image.h"
#include "pe/test_files.h"
#include "support/test_system.h"
#include "support/case_names.h"

namespace {

std::string fixture(const std::string& name) { return std::string(LE_FIXTURE_DIR) + "/" + name; }

struct CommandResult {
    int exit_code = -1;
    std::string output;  // standard output and error
};

CommandResult run(const std::string& command) {
    const test_system::ProgramRun r = test_system::run_command(command + " 2>&1");
    return {r.exit_code, r.out};
}

// The R_386_32 sites of an ELF executable as readelf lists them, moved from
// the link origin to where the LE loader puts the program.
std::vector<uint32_t> absolute_sites(const std::string& elf, uint32_t origin) {
    std::set<uint32_t> sites;
    std::istringstream lines(run(std::string(I686_READELF) + " -rW " + elf).output);
    const std::regex entry(R"(^([0-9a-f]{8})\s+[0-9a-f]{8}\s+R_386_32\b.*)");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, entry)) sites.insert(uint32_t(std::stoul(m[1], nullptr, 16)) - origin + LE_LOAD_BASE);
    }
    return {sites.begin(), sites.end()};
}

// The address of a symbol of the linked ELF, from readelf.
uint32_t symbol_address(const std::string& elf, const std::string& name) {
    std::istringstream lines(run(std::string(I686_READELF) + " -sW " + elf).output);
    const std::regex entry(R"(^\s*\d+:\s+([0-9a-f]{8})\s+.*\s(\S+)$)");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_match(line, m, entry) && m[2] == name) return uint32_t(std::stoul(m[1], nullptr, 16));
    ADD_FAILURE() << elf << " has no symbol " << name;
    return 0;
}

// The image is the flat file, then zeros (uninitialised data and stack).
::testing::AssertionResult image_is(const LoadedImage& image, const std::vector<uint8_t>& flat) {
    if (flat.empty()) return ::testing::AssertionFailure() << "no flat image";
    if (image.image.size() < flat.size()) {
        return ::testing::AssertionFailure() << "image of " << image.image.size() << " bytes, flat " << flat.size();
    }
    auto mismatch = std::mismatch(flat.begin(), flat.end(), image.image.begin());
    if (mismatch.first != flat.end()) {
        return ::testing::AssertionFailure() << "differs at image offset 0x" << std::hex << (mismatch.first - flat.begin());
    }
    if (!std::all_of(image.image.begin() + flat.size(), image.image.end(), [](uint8_t b) { return b == 0; })) {
        return ::testing::AssertionFailure() << "bytes past the flat image aren't zero";
    }
    return ::testing::AssertionSuccess();
}

std::optional<LoadedImage> load(const std::string& name) { return load_le(read_test_file(fixture(name))); }

TEST(LeWriterNasm, LoadsAsNasmBinAndMovesLikeIt) {
    auto image = load("le_program.le");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->base, LE_LOAD_BASE);
    EXPECT_TRUE(image_is(*image, read_test_file(fixture("program_0x1000000.bin"))));
    EXPECT_EQ(image->relocations, absolute_sites(fixture("le_program.dir/le_program.elf"), 0x1000000));

    // Code first, then the data (with its uninitialised part) in a writable
    // object; the program's own stack top is ESP.
    ASSERT_EQ(image->sections.size(), 2u);
    EXPECT_TRUE(image->sections[0].executable);
    EXPECT_FALSE(image->sections[1].executable);
    const uint32_t data = image->sections[1].start;
    EXPECT_EQ(image->entry, read_image_u32(*image, data));
    EXPECT_EQ(image->initial_esp, read_image_u32(*image, data + 4));
    EXPECT_EQ(image->entry, image->base + 4);

    ASSERT_TRUE(rebase_image(*image, 0x2000000));
    EXPECT_TRUE(image_is(*image, read_test_file(fixture("program_0x2000000.bin"))));
    EXPECT_EQ(image->entry, read_image_u32(*image, data + 0x1000000));
    EXPECT_EQ(image->initial_esp, read_image_u32(*image, data + 0x1000000 + 4));
}

TEST(LeWriterNasm, AddsAStackObjectWhenAsked) {
    auto image = load("le_program_own_stack.le");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image_is(*image, read_test_file(fixture("program_0x1000000.bin"))));
    ASSERT_EQ(image->sections.size(), 3u);
    const ImageSection& data = image->sections[1];
    const ImageSection& stack = image->sections[2];
    EXPECT_FALSE(stack.executable);
    EXPECT_EQ(stack.end - stack.start, 0x8000u);
    EXPECT_GE(stack.start, data.end);
    EXPECT_EQ(stack.start % 0x1000, 0u);
    EXPECT_EQ(image->initial_esp, stack.end);
    EXPECT_EQ(image->image.size(), stack.end - image->base);
}

TEST(LeWriterC, LoadsAsTheLinkerPlacesItAtEitherOrigin) {
    const auto flat_low = read_test_file(fixture("le_c_low.bin"));
    const auto flat_high = read_test_file(fixture("le_c_high.bin"));
    auto low = load("le_c_low.le");
    auto high = load("le_c_high.le");
    ASSERT_TRUE(low && high);

    EXPECT_TRUE(image_is(*low, flat_low));
    // The loader places the program at its own base whatever the link origin.
    EXPECT_TRUE(image_is(*high, flat_low));
    EXPECT_EQ(low->relocations, absolute_sites(fixture("le_c_low.dir/le_c_low.elf"), 0x1000000));
    EXPECT_EQ(high->relocations, low->relocations);
    EXPECT_GT(low->relocations.size(), 10u);

    ASSERT_TRUE(rebase_image(*low, 0x2000000));
    EXPECT_TRUE(image_is(*low, flat_high));
    // Linked without an entry option, the program starts at _start, which
    // isn't the first code of its text.
    EXPECT_EQ(low->entry, symbol_address(fixture("le_c_high.dir/le_c_high.elf"), "_start"));
    EXPECT_NE(low->entry, 0x2000000u);
}

struct Refusal {
    const char* arguments;
    int exit_code;
    const char* message;
};
void PrintTo(const Refusal& r, std::ostream* out) { *out << "le_writer " << r.arguments; }

class LeWriterRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(LeWriterRefuses, WithAClearMessage) {
    std::string arguments = GetParam().arguments;
    arguments = std::regex_replace(arguments, std::regex("@"), std::string(LE_FIXTURE_DIR) + "/");
    arguments = std::regex_replace(arguments, std::regex("%"), std::string(LE_SOURCE_DIR) + "/");
    const CommandResult r = run(std::string(LE_WRITER) + " " + arguments);
    EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.output;
    EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, LeWriterRefuses,
    ::testing::Values(
        Refusal{"--help", 0, "usage: le_writer"},
        Refusal{"", 2, "no input file given"},
        Refusal{"@plain.elf", 2, "no output file given"},
        Refusal{"@plain.elf -o @out.le --colour", 2, "unknown option --colour"},
        Refusal{"@plain.elf -o @out.le --stack-size 0", 2, "--stack-size needs a positive number"},
        Refusal{"@no_such_file.elf -o @out.le", 1, "can't open"},
        Refusal{"%plain.asm -o @out.le", 1, "it is not an ELF file"},
        Refusal{"@plain.o -o @out.le", 1, "it is not a linked executable"},
        Refusal{"@relative_to_fixed.elf -o @out.le", 1, "points to a fixed address"},
        Refusal{"@absolute16.elf -o @out.le", 1, "16-bit absolute reference"},
        Refusal{"@entry_outside.elf -o @out.le", 1, "the entry point 0x500 lies outside the program"},
        Refusal{"@plain.elf -o @out.le --stack-symbol no_such_symbol", 1, "has no symbol no_such_symbol"}),
    [](const auto& info) { return case_name(info.param.message); });

TEST(LeWriter, WritesAProgramWithoutRelocationsThatCanOnlyStay) {
    const std::string out = fixture("plain_written.le");
    const CommandResult r = run(std::string(LE_WRITER) + " " + fixture("plain.elf") + " -o " + out);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto image = load_le(read_test_file(out));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image[image->entry - image->base], 0xC3);  // ret
    EXPECT_TRUE(image->relocations.empty());
    EXPECT_TRUE(rebase_image(*image, image->base));
    EXPECT_FALSE(rebase_image(*image, 0x2000000));
}

}  // namespace

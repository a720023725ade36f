// The PE loader against mingw-w64's own view of the same files: objdump's
// headers, sections, exports, imports and base relocations, objcopy's flat
// image, and the linker's output for another base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>

#include "pe/file_bytes.h"
#include "pe/image.h"
#include "support/case_names.h"
#include "support/test_system.h"
#include "test_files.h"

namespace {

std::string fixture(const std::string& name) { return std::string(PE_FIXTURE_DIR) + "/" + name; }

std::string run(const std::string& command) {
    test_system::ProgramRun r = test_system::run_command(command);
    EXPECT_EQ(r.exit_code, 0) << command;
    return r.out;
}

uint32_t hex(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

std::string lower_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What objdump -p and -h report, turned into the loader's terms.
struct Reported {
    uint32_t image_base = 0;
    uint32_t entry = 0;
    uint32_t file_alignment = 0;
    bool is_dll = false;
    std::vector<ImageSection> sections;
    std::vector<ImageExport> exports;
    std::vector<ImageImport> imports;
    std::vector<uint32_t> relocations;
};

Reported objdump(const std::string& file) {
    Reported r;
    std::istringstream p(run(std::string(MINGW_OBJDUMP) + " -p " + file));
    const std::regex field(R"(^(\w+)\s+(?:0x)?([0-9a-fA-F]+)\b.*)");
    const std::regex export_entry(R"(^\s*\[\s*(\d+)\] \+base\[\s*(\d+)\] ([0-9a-f]+) (Export|Forwarder) RVA.*)");
    const std::regex name_entry(R"(^\t\[\s*(\d+)\] (\S+)$)");
    const std::regex descriptor(R"(^ [0-9a-f]{8}\t[0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} ([0-9a-f]{8})$)");
    const std::regex dll_name(R"(^\tDLL Name: (\S+)$)");
    const std::regex import_entry(R"(^\t([0-9a-f]+)\t\s*(\d+)\s+(\S+).*)");
    const std::regex block(R"(^Virtual Address: ([0-9a-f]+) .*)");
    const std::regex fixup(R"(^\treloc\s+\d+ offset\s+[0-9a-f]+ \[([0-9a-f]+)\] (\w+)$)");

    enum { HEADERS, EXPORTS, NAMES, IMPORTS, RELOCATIONS } part = HEADERS;
    std::vector<std::pair<uint32_t, ImageExport>> exports;  // by function index
    uint32_t first_thunk = 0, thunk_index = 0;
    std::string dll;
    std::string line;
    std::smatch m;
    while (std::getline(p, line)) {
        if (line.starts_with("Export Address Table --")) part = EXPORTS;
        else if (line.starts_with("[Ordinal/Name Pointer] Table")) part = NAMES;
        else if (line.starts_with("The Import Tables")) part = IMPORTS;
        else if (line.starts_with("PE File Base Relocations")) part = RELOCATIONS;
        else if (line.starts_with("There is an export table") || line.starts_with("The Export Tables")) part = HEADERS;

        if (part == HEADERS && std::regex_match(line, m, field)) {
            if (m[1] == "ImageBase") r.image_base = hex(m[2]);
            if (m[1] == "AddressOfEntryPoint") r.entry = hex(m[2]);
            if (m[1] == "FileAlignment") r.file_alignment = hex(m[2]);
            if (m[1] == "Characteristics") r.is_dll = (hex(m[2]) & 0x2000) != 0;
        } else if (part == EXPORTS && std::regex_match(line, m, export_entry)) {
            if (m[4] == "Export") {
                exports.push_back({uint32_t(std::stoul(m[1])), {std::nullopt, hex(m[3]), uint32_t(std::stoul(m[2]))}});
            }
        } else if (part == NAMES && std::regex_match(line, m, name_entry)) {
            for (auto& [index, e] : exports) {
                if (index == std::stoul(m[1]) && !e.name) e.name = m[2];
            }
        } else if (part == IMPORTS && std::regex_match(line, m, descriptor)) {
            first_thunk = hex(m[1]);
            thunk_index = 0;
        } else if (part == IMPORTS && std::regex_match(line, m, dll_name)) {
            dll = lower_ascii(m[1]);
        } else if (part == IMPORTS && std::regex_match(line, m, import_entry)) {
            ImageImport import{dll, {}, first_thunk + 4 * thunk_index++};
            if (hex(m[1]) & 0x80000000u) import.item = static_cast<uint16_t>(std::stoul(m[2]));
            else import.item = std::string(m[3]);
            r.imports.push_back(import);
        } else if (part == RELOCATIONS && std::regex_match(line, m, fixup)) {
            if (m[2] == "HIGHLOW") r.relocations.push_back(hex(m[1]));
        }
    }
    for (auto& [index, e] : exports) r.exports.push_back(e);

    std::istringstream h(run(std::string(MINGW_OBJDUMP) + " -h " + file));
    const std::regex section(R"(^\s+\d+ (\S+)\s+([0-9a-f]{8})\s+([0-9a-f]{8})\s+.*)");
    while (std::getline(h, line)) {
        if (!std::regex_match(line, m, section)) continue;
        const uint32_t size = hex(m[2]), vma = hex(m[3]);
        std::string flags;
        std::getline(h, flags);
        // mingw's linker rounds a section's raw data up to the file alignment;
        // the image reaches the larger of that and the virtual size.
        uint32_t raw = 0;
        if (flags.find("CONTENTS") != std::string::npos) {
            raw = (size + r.file_alignment - 1) / r.file_alignment * r.file_alignment;
        }
        r.sections.push_back({vma, vma + std::max(size, raw), flags.find("CODE") != std::string::npos});
    }

    // Make every address absolute, as the loader gives them.
    if (r.entry) r.entry += r.image_base;
    for (auto& e : r.exports) e.address += r.image_base;
    for (auto& i : r.imports) i.slot += r.image_base;
    for (auto& s : r.relocations) s += r.image_base;
    return r;
}

std::string describe(const ImageImport& i) {
    std::ostringstream out;
    out << i.dll << "!";
    if (auto* name = std::get_if<std::string>(&i.item)) out << *name;
    else out << "#" << std::get<uint16_t>(i.item);
    out << " at " << std::hex << i.slot;
    return out.str();
}

std::string describe(const ImageExport& e) {
    std::ostringstream out;
    out << e.name.value_or("(no name)") << " #" << e.ordinal << " at " << std::hex << e.address;
    return out.str();
}

std::string describe(const ImageSection& s) {
    std::ostringstream out;
    out << std::hex << s.start << ".." << s.end << (s.executable ? " code" : "");
    return out.str();
}

template <class T>
std::vector<std::string> described(const std::vector<T>& items) {
    std::vector<std::string> out;
    for (const T& item : items) out.push_back(describe(item));
    return out;
}

class PeFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(PeFixture, LoadsAsObjdumpReportsIt) {
    const std::string path = fixture(GetParam());
    auto image = load_pe(read_test_file(path));
    ASSERT_TRUE(image);
    const Reported expected = objdump(path);

    EXPECT_EQ(image->base, expected.image_base);
    EXPECT_EQ(image->entry, expected.entry);
    EXPECT_EQ(image->initial_esp, 0u);
    EXPECT_EQ(image->is_dll, expected.is_dll);
    EXPECT_EQ(described(image->sections), described(expected.sections));
    EXPECT_EQ(described(image->exports), described(expected.exports));
    EXPECT_EQ(described(image->imports), described(expected.imports));
    EXPECT_EQ(image->relocations, expected.relocations);
}

TEST_P(PeFixture, SectionsLieWhereObjcopyPutsThem) {
    const std::string path = fixture(GetParam());
    auto image = load_pe(read_test_file(path));
    ASSERT_TRUE(image);
    // objcopy's flat binary starts at the lowest section and fills the gaps
    // (uninitialised data included) with zeros.
    const std::vector<uint8_t> flat = read_test_file(path + ".bin");
    const uint32_t first = image->sections.front().start - image->base;
    ASSERT_LE(first + flat.size(), image->image.size());
    EXPECT_TRUE(std::equal(flat.begin(), flat.end(), image->image.begin() + first));
}

INSTANTIATE_TEST_SUITE_P(MingwFiles, PeFixture,
                         ::testing::Values("pe_imports_low.exe", "pe_imports_high.exe", "pe_fixture_low.dll",
                                           "pe_fixture_high.dll"),
                         [](const auto& info) { return case_name(info.param); });

TEST(PeFixtures, CoverWhatTheLoaderReads) {
    auto exe = load_pe(read_test_file(fixture("pe_imports_low.exe")));
    auto dll = load_pe(read_test_file(fixture("pe_fixture_low.dll")));
    ASSERT_TRUE(exe && dll);
    auto has_import = [&](const std::string& dll_name, std::variant<std::string, uint16_t> item) {
        return std::any_of(exe->imports.begin(), exe->imports.end(),
                           [&](const ImageImport& i) { return i.dll == dll_name && i.item == item; });
    };
    EXPECT_TRUE(has_import("kernel32.dll", std::string("ExitProcess")));
    EXPECT_TRUE(has_import("user32.dll", std::string("MessageBoxA")));
    EXPECT_TRUE(has_import("fixture.dll", uint16_t(5)));
    EXPECT_TRUE(std::any_of(exe->sections.begin(), exe->sections.end(), [&](const ImageSection& s) {
        return !s.executable && s.end - s.start >= 0x2000;  // the uninitialised scratch buffer
    }));

    // Ordinal 3 is the forwarder and 4 is unused: both left out, and the
    // ordinals after them are still Base + index.
    std::vector<std::pair<std::string, uint32_t>> exports;
    for (const ImageExport& e : dll->exports) exports.push_back({e.name.value_or(""), e.ordinal});
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"add_two@8", 1}, {"shared_value", 2}, {"", 5}, {"shared_pointer", 6}};
    EXPECT_EQ(exports, expected);
    EXPECT_TRUE(dll->is_dll);
    EXPECT_FALSE(dll->relocations.empty());
}

// The image's bytes with the two header fields that a link at another base
// changes besides the relocated words: ImageBase and CheckSum.
std::vector<uint8_t> without_base_fields(const ImageBytes& image) {
    std::vector<uint8_t> bytes(image.begin(), image.end());
    const uint32_t e = *read_u32(bytes, 0x3C);
    write_u32(bytes, e + 0x34, 0);
    write_u32(bytes, e + 0x58, 0);
    return bytes;
}

struct RebaseCase {
    const char* from;
    const char* to;
};
void PrintTo(const RebaseCase& c, std::ostream* out) { *out << c.from << " to " << c.to; }

class PeRebase : public ::testing::TestWithParam<RebaseCase> {};

TEST_P(PeRebase, EqualsTheLinkAtTheOtherBase) {
    auto moved = load_pe(read_test_file(fixture(GetParam().from)));
    auto linked = load_pe(read_test_file(fixture(GetParam().to)));
    ASSERT_TRUE(moved && linked);
    ASSERT_NE(moved->base, linked->base);
    ASSERT_TRUE(rebase_image(*moved, linked->base));

    EXPECT_EQ(moved->base, linked->base);
    EXPECT_EQ(moved->entry, linked->entry);
    EXPECT_TRUE(without_base_fields(moved->image) == without_base_fields(linked->image));
    EXPECT_EQ(described(moved->sections), described(linked->sections));
    EXPECT_EQ(described(moved->exports), described(linked->exports));
    EXPECT_EQ(described(moved->imports), described(linked->imports));
    EXPECT_EQ(moved->relocations, linked->relocations);
}

INSTANTIATE_TEST_SUITE_P(MingwFiles, PeRebase,
                         ::testing::Values(RebaseCase{"pe_imports_low.exe", "pe_imports_high.exe"},
                                           RebaseCase{"pe_imports_high.exe", "pe_imports_low.exe"},
                                           RebaseCase{"pe_fixture_low.dll", "pe_fixture_high.dll"}),
                         [](const auto& info) { return case_name(info.param.from); });

}  // namespace

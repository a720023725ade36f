// The PE loader on small files built field by field: the malformed and odd
// cases that no linker writes, the refusals, and rebase_image's rules.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "pe/file_bytes.h"
#include "pe/image.h"
#include "support/case_names.h"

namespace {

// A PE32 file with a code section at RVA 0x1000 and a data section at RVA
// 0x2000 whose raw data follows the headers; the tests write tables into
// the data section and then change fields.
struct SyntheticPe {
    static constexpr uint32_t E = 0x40;
    static constexpr uint32_t SECTIONS = E + 24 + 0xE0;
    static constexpr uint32_t BASE = 0x400000;
    static constexpr uint32_t DATA_RVA = 0x2000;
    static constexpr uint32_t DATA_RAW = 0x400;
    std::vector<uint8_t> file = std::vector<uint8_t>(0x1400, 0);

    SyntheticPe() {
        file[0] = 'M';
        file[1] = 'Z';
        u32(0x3C, E);
        u32(E, 0x00004550);
        u16(E + 4, 0x014C);
        u16(E + 6, 2);
        u16(E + 0x14, 0xE0);
        u16(E + 0x16, 0x0102);
        u16(E + 0x18, 0x010B);
        u32(E + 0x28, 0x1000);
        u32(E + 0x34, BASE);
        u32(E + 0x50, 0x3000);
        u32(E + 0x54, 0x200);
        u32(E + 0x74, 16);
        section(0, 0x1000, 0x200, 0x200, 0x200, 0x60000020);
        section(1, DATA_RVA, 0x1000, 0x1000, DATA_RAW, 0xC0000040);
        file[0x200] = 0xC3;  // ret
    }
    void u16(uint64_t at, uint16_t v) { write_u16(file, at, v); }
    void u32(uint64_t at, uint32_t v) { write_u32(file, at, v); }
    uint32_t header(int i) const { return SECTIONS + 40 * i; }
    void section(int i, uint32_t rva, uint32_t virtual_size, uint32_t raw_size, uint32_t raw_pointer, uint32_t flags) {
        u32(header(i) + 8, virtual_size);
        u32(header(i) + 12, rva);
        u32(header(i) + 16, raw_size);
        u32(header(i) + 20, raw_pointer);
        u32(header(i) + 36, flags);
    }
    void directory(int index, uint32_t rva, uint32_t size) {
        u32(E + 0x78 + 8 * index, rva);
        u32(E + 0x7C + 8 * index, size);
    }
    // File offset of an RVA in the data section.
    static uint32_t data(uint32_t rva) { return rva - DATA_RVA + DATA_RAW; }
    void data_u32(uint32_t rva, uint32_t v) { u32(data(rva), v); }
    void data_u16(uint32_t rva, uint16_t v) { u16(data(rva), v); }
    void data_str(uint32_t rva, const std::string& s) { std::copy(s.begin(), s.end(), file.begin() + data(rva)); }
    std::optional<LoadedImage> load() const { return load_pe(file); }
};

constexpr int EXPORTS = 0, IMPORTS = 1, RELOCATIONS = 5;

struct FileCase {
    const char* what;
    std::function<void(SyntheticPe&)> change;
    bool loads;
};
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.what; }

class PeFileChecks : public ::testing::TestWithParam<FileCase> {};

TEST_P(PeFileChecks, DecideWhetherItLoads) {
    SyntheticPe pe;
    GetParam().change(pe);
    EXPECT_EQ(pe.load().has_value(), GetParam().loads);
}

using P = SyntheticPe;
INSTANTIATE_TEST_SUITE_P(
    Files, PeFileChecks,
    ::testing::Values(
        FileCase{"unchanged", [](P&) {}, true},
        FileCase{"63 bytes", [](P& p) { p.file.resize(63); }, false},
        FileCase{"no MZ signature", [](P& p) { p.file[0] = 'X'; }, true},
        FileCase{"no PE signature", [](P& p) { p.u32(P::E, 0x00004551); }, false},
        FileCase{"header offset beyond the file", [](P& p) { p.u32(0x3C, 0xFFFFFFF0); }, false},
        FileCase{"x86-64 machine", [](P& p) { p.u16(P::E + 4, 0x8664); }, false},
        FileCase{"cut before SizeOfHeaders", [](P& p) { p.file.resize(P::E + 0x57); }, false},
        FileCase{"cut before the relocation directory",
                 [](P& p) { p.u16(P::E + 6, 0), p.u32(P::E + 0x54, 0), p.file.resize(P::E + 0xA7); }, false},
        FileCase{"ends with the relocation directory",
                 [](P& p) { p.u16(P::E + 6, 0), p.u32(P::E + 0x54, 0), p.file.resize(P::E + 0xA8); }, true},
        FileCase{"headers beyond the file", [](P& p) { p.u32(P::E + 0x54, uint32_t(p.file.size()) + 1); }, false},
        FileCase{"headers beyond the image", [](P& p) { p.u32(P::E + 0x50, 0x1FF), p.u32(P::E + 0x28, 0); }, false},
        FileCase{"section table cut", [](P& p) { p.file.resize(P::SECTIONS + 60); p.u32(P::E + 0x54, 0); }, false},
        FileCase{"raw data beyond the end of the file", [](P& p) { p.u32(p.header(1) + 20, 0x1401); }, false},
        FileCase{"raw data beyond the file but not in the image",
                 [](P& p) { p.u32(p.header(1) + 20, 0x1401), p.u32(p.header(1) + 12, 0x3000); }, true},
        FileCase{"raw data from the end of the file", [](P& p) { p.u32(p.header(1) + 20, 0x1400); }, true},
        FileCase{"raw data running past the end", [](P& p) { p.file.resize(0x500); }, true},
        FileCase{"image of 256 MiB", [](P& p) { p.u32(P::E + 0x50, 0x10000000); }, true},
        FileCase{"image above 256 MiB", [](P& p) { p.u32(P::E + 0x50, 0x10001000); }, false},
        FileCase{"image ending just below 4 GiB", [](P& p) { p.u32(P::E + 0x34, 0xFFFFC000); }, true},
        FileCase{"image reaching 4 GiB", [](P& p) { p.u32(P::E + 0x34, 0xFFFFD000); }, false},
        FileCase{"section reaching 4 GiB", [](P& p) { p.u32(p.header(1) + 8, 0xFFBFE000); }, false},
        FileCase{"entry point past the image", [](P& p) { p.u32(P::E + 0x28, 0x3000); }, false},
        FileCase{"no entry point", [](P& p) { p.u32(P::E + 0x28, 0); }, true}),
    NamedByWhat());

TEST(PeSections, AreCopiedListedAndBounded) {
    SyntheticPe pe;
    pe.file[P::DATA_RAW] = 0x11;
    pe.file[P::DATA_RAW + 0xFFF] = 0x22;
    pe.u32(P::E + 0x16, 0x2102);  // characteristics: a DLL
    auto image = pe.load();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image.size(), 0x3000u);
    EXPECT_EQ(image->image[0x1000], 0xC3);
    EXPECT_EQ(image->image[0x2000], 0x11);
    EXPECT_EQ(image->image[0x2FFF], 0x22);
    EXPECT_EQ(image->image[0], 'M');  // the headers are part of the image
    EXPECT_TRUE(image->is_dll);
    EXPECT_EQ(image->entry, 0x401000u);
    ASSERT_EQ(image->sections.size(), 2u);
    EXPECT_TRUE(image->sections[0].executable);
    EXPECT_FALSE(image->sections[1].executable);
    EXPECT_EQ(image->sections[1].start, 0x402000u);
    EXPECT_EQ(image->sections[1].end, 0x403000u);

    // Raw data that runs past the end of the file is copied as far as it goes.
    pe.file.resize(P::DATA_RAW + 0x10);
    image = pe.load();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image[0x2000], 0x11);
    EXPECT_EQ(image->image[0x2FFF], 0);
}

TEST(PeSections, WithoutRawDataStayZeroAndReachTheLargerSize) {
    SyntheticPe pe;
    pe.file[P::DATA_RAW] = 0x11;
    pe.u32(pe.header(1) + 20, 0);          // uninitialised data
    pe.u32(pe.header(0) + 8, 0x100);       // virtual size below the raw size
    auto image = pe.load();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image[0x2000], 0);
    ASSERT_EQ(image->sections.size(), 2u);
    EXPECT_EQ(image->sections[0].end, 0x401200u);
    EXPECT_EQ(image->sections[1].end, 0x403000u);
    // What comes from the file: the code's raw bytes, none of the data's.
    EXPECT_EQ(image->sections[0].file_end(), 0x401200u);
    EXPECT_EQ(image->sections[1].file_end(), 0x402000u);
    EXPECT_EQ(image->sections[0].name, "section 1");
    EXPECT_EQ(image->sections[1].name, "section 2");
}

// Sections are bounded by the image: what a section header declares past
// SizeOfImage (even up to the top of the address space) is left out, so
// nothing scans bytes the image doesn't have; of what is left, only the raw
// bytes come from the file, the rest is zero fill.
TEST(PeSections, EndAtTheImage) {
    struct Case {
        const char* what;
        uint32_t rva, virtual_size;
        uint32_t start, end, file_end;  // of section 0 as loaded
    } cases[] = {
        {"inside", 0x1000, 0x200, 0x401000, 0x401200, 0x401200},
        {"past SizeOfImage", 0x1000, 0x74600000, 0x401000, 0x403000, 0x401200},
        {"at the top of the address space", 0xFFBFF000, 0xFFF, 0x403000, 0x403000, 0x403000},
        {"starting at the image's end", 0x3000, 0x1000, 0x403000, 0x403000, 0x403000},
    };
    for (const Case& c : cases) {
        SyntheticPe pe;
        pe.u32(pe.header(0) + 12, c.rva);
        pe.u32(pe.header(0) + 8, c.virtual_size);
        pe.u32(pe.header(0) + 16, 0x200);
        pe.u32(P::E + 0x28, 0x2000);  // the entry point stays in the image
        auto image = pe.load();
        ASSERT_TRUE(image) << c.what;
        ASSERT_EQ(image->sections.size(), 2u) << c.what;
        EXPECT_EQ(image->sections[0].start, c.start) << c.what;
        EXPECT_EQ(image->sections[0].end, c.end) << c.what;
        EXPECT_EQ(image->sections[0].file_end(), c.file_end) << c.what;
        EXPECT_TRUE(image->sections[0].executable) << c.what;
    }
    // Five code sections of 1.95 GB each in a small file: all end at the image.
    SyntheticPe pe;
    pe.u16(P::E + 6, 5);
    for (int i = 0; i < 5; ++i) pe.section(i, 0x1000, 0x74600000, 0x200, 0x200, 0x60000020);
    auto image = pe.load();
    ASSERT_TRUE(image);
    uint64_t covered = 0;
    for (const ImageSection& s : image->sections) covered += s.end - s.start;
    EXPECT_EQ(covered, 5u * 0x2000);
}

// An export directory at RVA 0x2100 of `size` bytes, its tables after it.
void put_exports(SyntheticPe& pe, uint32_t size, uint32_t base, const std::vector<uint32_t>& functions,
                 const std::vector<std::pair<std::string, uint16_t>>& names) {
    const uint32_t dir = 0x2100, table = dir + 40, name_table = table + 4 * uint32_t(functions.size());
    const uint32_t ordinals = name_table + 4 * uint32_t(names.size());
    uint32_t strings = ordinals + 2 * uint32_t(names.size());
    pe.directory(EXPORTS, dir, size);
    pe.data_u32(dir + 16, base);
    pe.data_u32(dir + 20, uint32_t(functions.size()));
    pe.data_u32(dir + 24, uint32_t(names.size()));
    pe.data_u32(dir + 28, table);
    pe.data_u32(dir + 32, name_table);
    pe.data_u32(dir + 36, ordinals);
    for (std::size_t i = 0; i < functions.size(); ++i) pe.data_u32(table + 4 * uint32_t(i), functions[i]);
    for (std::size_t j = 0; j < names.size(); ++j) {
        pe.data_u32(name_table + 4 * uint32_t(j), strings);
        pe.data_u16(ordinals + 2 * uint32_t(j), names[j].second);
        pe.data_str(strings, names[j].first);
        strings += uint32_t(names[j].first.size()) + 1;
    }
}

TEST(PeExports, SkipForwardersAndEmptySlotsButKeepOrdinals) {
    SyntheticPe pe;
    // Index 1 points into the directory (a forwarder), index 2 is empty,
    // index 4 lies outside the image; two names claim index 3.
    put_exports(pe, 0x100, 10, {0x1000, 0x2180, 0, 0x1010, 0x5000, 0x1020},
                {{"first", 0}, {"forwarded", 1}, {"fourth", 3}, {"again", 3}});
    auto image = pe.load();
    ASSERT_TRUE(image);
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> got;
    for (const ImageExport& e : image->exports) got.emplace_back(e.name.value_or("-"), e.address, e.ordinal);
    const std::vector<std::tuple<std::string, uint32_t, uint32_t>> expected = {
        {"first", 0x401000, 10}, {"fourth", 0x401010, 13}, {"-", 0x401020, 15}};
    EXPECT_EQ(got, expected);
}

TEST(PeExports, WithoutNamesOrFunctions) {
    SyntheticPe pe;
    put_exports(pe, 0x100, 1, {0x1000, 0x1004}, {});
    auto image = pe.load();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->exports.size(), 2u);
    EXPECT_FALSE(image->exports[0].name);
    EXPECT_EQ(image->exports[1].ordinal, 2u);

    put_exports(pe, 0, 1, {0x1000}, {});  // a directory of size 0 is none
    EXPECT_TRUE(pe.load()->exports.empty());
}

TEST(PeExports, HugeCountsStayWithinTheImage) {
    SyntheticPe pe;
    put_exports(pe, 0x100, 1, {0x1000}, {{"only", 0}});
    pe.data_u32(0x2100 + 20, 0xFFFFFFFF);
    pe.data_u32(0x2100 + 24, 0xFFFFFFFF);
    const auto start = std::chrono::steady_clock::now();
    auto image = pe.load();
    ASSERT_TRUE(image);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(image->exports.empty());
    EXPECT_EQ(image->exports[0].name, "only");
    EXPECT_LE(image->exports.size(), image->image.size() / 4);
}

// Import descriptors at RVA 0x2100; each gets a lookup table, a thunk table
// and a DLL name further up in the data section.
struct Descriptor {
    std::string dll;
    std::vector<uint32_t> entries;  // lookup table entries, 0 ended
    bool separate_lookup = true;
    bool name_zero = false;
};

void put_imports(SyntheticPe& pe, const std::vector<Descriptor>& descriptors) {
    uint32_t free = 0x2400;
    pe.directory(IMPORTS, 0x2100, 20 * uint32_t(descriptors.size() + 1));
    for (std::size_t d = 0; d < descriptors.size(); ++d) {
        const Descriptor& desc = descriptors[d];
        const uint32_t at = 0x2100 + 20 * uint32_t(d);
        const uint32_t name = free;
        pe.data_str(name, desc.dll);
        free += (uint32_t(desc.dll.size()) + 4) & ~3u;
        const uint32_t lookup = free;
        free += 4 * uint32_t(desc.entries.size() + 1);
        const uint32_t thunks = free;
        free += 4 * uint32_t(desc.entries.size() + 1);
        for (std::size_t j = 0; j < desc.entries.size(); ++j) {
            pe.data_u32(lookup + 4 * uint32_t(j), desc.entries[j]);
            pe.data_u32(thunks + 4 * uint32_t(j), desc.entries[j]);
        }
        pe.data_u32(at, desc.separate_lookup ? lookup : 0);
        pe.data_u32(at + 12, desc.name_zero ? 0 : name);
        pe.data_u32(at + 16, thunks);
    }
}

std::vector<std::string> import_list(const LoadedImage& image) {
    std::vector<std::string> out;
    for (const ImageImport& i : image.imports) {
        std::string item = std::holds_alternative<uint16_t>(i.item) ? "#" + std::to_string(std::get<uint16_t>(i.item))
                                                                    : std::get<std::string>(i.item);
        out.push_back(i.dll + "!" + item);
    }
    return out;
}

TEST(PeImports, ReadNamesOrdinalsAndSlots) {
    SyntheticPe pe;
    pe.data_str(0x2300, "??ExitProcess");  // a hint, then the name
    pe.data_str(0x2320, "??Sleep");
    put_imports(pe, {{"KERNEL32.DLL", {0x2300, 0x2320}}, {"\xC3\x84PFEL.DLL", {0x80000010}, false}});
    auto image = pe.load();
    ASSERT_TRUE(image);
    const std::vector<std::string> expected = {"kernel32.dll!ExitProcess", "kernel32.dll!Sleep",
                                               "\xC3\xA4pfel.dll!#16"};
    EXPECT_EQ(import_list(*image), expected);
    // The slots are the thunk table's words, not the lookup table's.
    const uint32_t first_thunks = *read_u32(pe.file, P::data(0x2100 + 16));
    ASSERT_EQ(image->imports.size(), 3u);
    EXPECT_EQ(image->imports[0].slot, P::BASE + first_thunks);
    EXPECT_EQ(image->imports[1].slot, P::BASE + first_thunks + 4);
}

TEST(PeImports, DescriptorListEndsAtFirstThunkZero) {
    SyntheticPe pe;
    pe.data_str(0x2300, "??Beep");
    // The first descriptor has Name 0: its DLL name is the string at image
    // offset 0 ("MZ" and a zero byte).  The second has FirstThunk 0 and ends
    // the list though its name is set; the third is never read.
    put_imports(pe, {{"a.dll", {0x2300}, true, true}, {"b.dll", {0x2300}}, {"c.dll", {0x2300}}});
    pe.data_u32(0x2100 + 20 + 16, 0);
    auto image = pe.load();
    ASSERT_TRUE(image);
    EXPECT_EQ(import_list(*image), std::vector<std::string>{"mz!Beep"});
}

TEST(PeImports, SlotsAndNamesOutsideTheImage) {
    SyntheticPe pe;
    // A name beyond the image reads as empty; a thunk table that runs past
    // the image ends where its slots leave it.
    put_imports(pe, {{"x.dll", {0x7FFFFFF0, 0x2300}}});
    pe.data_str(0x2300, "??Name");
    pe.data_u32(0x2100 + 16, 0x2FFC);  // FirstThunk: one slot fits
    auto image = pe.load();
    ASSERT_TRUE(image);
    EXPECT_EQ(import_list(*image), std::vector<std::string>{"x.dll!"});
    EXPECT_EQ(image->imports[0].slot, P::BASE + 0x2FFC);
}

TEST(PeImports, SharedTablesCantMultiplyTheList) {
    // Every descriptor names the same long thunk list: the list stops at a
    // bound proportional to the image instead of descriptors x entries.
    SyntheticPe pe;
    const uint32_t thunks = 0x2800, count = 0x1F0;
    for (uint32_t j = 0; j < count; ++j) pe.data_u32(thunks + 4 * j, 0x80000001);
    pe.data_str(0x2700, "shared.dll");
    const uint32_t descriptors = (0x2800 - 0x2100) / 20;
    for (uint32_t d = 0; d < descriptors; ++d) {
        pe.data_u32(0x2100 + 20 * d + 12, 0x2700);
        pe.data_u32(0x2100 + 20 * d + 16, thunks);
    }
    pe.directory(IMPORTS, 0x2100, 20);
    auto image = pe.load();
    ASSERT_TRUE(image);
    EXPECT_LT(image->imports.size(), uint64_t(descriptors) * count);
    EXPECT_LE(image->imports.size(), (4 * image->image.size() + 0x10000) / 4);
    EXPECT_GE(image->imports.size(), count);
}

TEST(PeRelocations, CountHighLowUntilABlockTooSmall) {
    SyntheticPe pe;
    // Block 1: page 0x1000, a HIGHLOW, type-0 padding and a DIR64; block 2:
    // page 0x2000, one HIGHLOW; then a block whose size is 4 ends the scan
    // before block 4.
    const uint32_t at = 0x2100;
    pe.data_u32(at, 0x1000);
    pe.data_u32(at + 4, 16);
    pe.data_u16(at + 8, 0x3010);
    pe.data_u16(at + 10, 0xA020);
    pe.data_u16(at + 12, 0x0000);
    pe.data_u16(at + 14, 0x3FFC);
    pe.data_u32(at + 16, 0x2000);
    pe.data_u32(at + 20, 10);
    pe.data_u16(at + 24, 0x3008);
    pe.data_u32(at + 26, 0x1000);
    pe.data_u32(at + 30, 4);
    pe.data_u32(at + 34, 0x1000);
    pe.data_u32(at + 38, 10);
    pe.data_u16(at + 42, 0x3004);
    pe.directory(RELOCATIONS, at, 52);
    auto image = pe.load();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->relocations, (std::vector<uint32_t>{0x401010, 0x401FFC, 0x402008}));

    // The directory size bounds the scan: only the first block fits in 16.
    pe.directory(RELOCATIONS, at, 16);
    EXPECT_EQ(pe.load()->relocations, (std::vector<uint32_t>{0x401010, 0x401FFC}));
}

LoadedImage small_image() {
    LoadedImage image;
    image.base = 0x400000;
    image.image = ImageBytes(0x3000);
    write_u32(image.image, 0x1010, 0x401234);
    write_u32(image.image, 0x2FFC, 0x402000);
    image.relocations = {0x401010, 0x402FFC, 0x402FFE, 0x300000};
    image.sections = {{0x401000, 0x402000, true}, {0x402000, 0x403000, false}};
    image.exports = {{"f", 0x401000, 1}};
    image.imports = {{"k.dll", std::string("g"), 0x402000}};
    image.entry = 0x401000;
    return image;
}

TEST(Rebase, MovesEveryAddressAndPatchesTheSites) {
    LoadedImage image = small_image();
    ASSERT_TRUE(rebase_image(image, 0x10000000));
    EXPECT_EQ(image.base, 0x10000000u);
    EXPECT_EQ(read_image_u32(image, 0x10001010), 0x10001234u);
    EXPECT_EQ(read_image_u32(image, 0x10002FFC), 0x10002000u);
    // A site whose word runs past the image, or lies outside it, is only moved.
    EXPECT_EQ(image.relocations, (std::vector<uint32_t>{0x10001010, 0x10002FFC, 0x10002FFE, 0xFF00000}));
    EXPECT_EQ(image.entry, 0x10001000u);
    EXPECT_EQ(image.sections[1].start, 0x10002000u);
    EXPECT_EQ(image.sections[1].end, 0x10003000u);
    EXPECT_EQ(image.exports[0].address, 0x10001000u);
    EXPECT_EQ(image.imports[0].slot, 0x10002000u);
}

TEST(Rebase, RefusalsAndMovesThatChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(LoadedImage&)> change;
        uint32_t new_base;
        bool moves;
    };
    const Case cases[] = {
        {"to the same base", [](LoadedImage&) {}, 0x400000, true},
        {"to the same base without relocations", [](LoadedImage& i) { i.relocations.clear(); }, 0x400000, true},
        {"elsewhere without relocations", [](LoadedImage& i) { i.relocations.clear(); }, 0x10000000, false},
        {"to just below 4 GiB", [](LoadedImage&) {}, 0xFFFFC000, true},
        {"up to 4 GiB", [](LoadedImage&) {}, 0xFFFFD000, false},
        {"a section past the bytes, up to 4 GiB", [](LoadedImage& i) { i.sections[1].end = 0x404000; }, 0xFFFFC000,
         false},
    };
    for (const Case& c : cases) {
        LoadedImage image = small_image();
        c.change(image);
        const LoadedImage before = image;
        EXPECT_EQ(rebase_image(image, c.new_base), c.moves) << c.what;
        if (!c.moves || c.new_base == before.base) {
            EXPECT_EQ(image.base, before.base) << c.what;
            EXPECT_EQ(image.image, before.image) << c.what;
            EXPECT_EQ(image.relocations, before.relocations) << c.what;
            EXPECT_EQ(image.entry, before.entry) << c.what;
        }
    }
}

TEST(Rebase, LeavesAMissingEntryAndStackAtZero) {
    LoadedImage image = small_image();
    image.entry = 0;
    image.initial_esp = 0;
    ASSERT_TRUE(rebase_image(image, 0x500000));
    EXPECT_EQ(image.entry, 0u);
    EXPECT_EQ(image.initial_esp, 0u);
    image.initial_esp = 0x503000;
    ASSERT_TRUE(rebase_image(image, 0x400000));
    EXPECT_EQ(image.initial_esp, 0x403000u);
}

TEST(ImageQueries, StayInsideTheImage) {
    const LoadedImage image = small_image();
    EXPECT_EQ(read_image_u32(image, 0x401010), 0x401234u);
    EXPECT_EQ(read_image_u32(image, 0x402FFC), 0x402000u);
    EXPECT_FALSE(read_image_u32(image, 0x402FFD));
    EXPECT_FALSE(read_image_u32(image, 0x3FFFFF));
    EXPECT_FALSE(read_image_u32(image, 0xFFFFFFFF));
    EXPECT_TRUE(is_code_address(image, 0x401000));
    EXPECT_TRUE(is_code_address(image, 0x401FFF));
    EXPECT_FALSE(is_code_address(image, 0x402000));
    EXPECT_FALSE(is_code_address(image, 0x400FFF));
    EXPECT_EQ(code_size(image), 0x1000u);
}

TEST(ImageStrings, ReadAsUtf8ToTheFirstZero) {
    const std::string text("abc\0d\xFF\xC3\xA4", 8);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "abc"},                        // up to the zero byte
        {3, ""},                           // at the zero byte
        {4, "d\xEF\xBF\xBD\xC3\xA4"},      // an invalid byte becomes U+FFFD; no zero: to the end
        {8, ""},                           // at the end
        {0x100000000ull, ""},              // far beyond it
    };
    for (const auto& [offset, expected] : cases) EXPECT_EQ(read_image_cstr(bytes, offset), expected) << offset;
}

}  // namespace

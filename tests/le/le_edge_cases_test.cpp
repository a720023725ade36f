// The LE loader on small files built table by table: placement, pages, every
// kind of fixup record, and the checks that refuse a file.
#include <gtest/gtest.h>

#include <functional>

#include "le/le_loader.h"
#include "pe/file_bytes.h"
#include "pe/image.h"
#include "support/case_names.h"

namespace {

// Two objects: code at 0x10000 (two pages) and data at 0x30000 (one page of
// 0x800 bytes, the module's last, in an object of 0x3000 bytes).
struct SyntheticLe {
    static constexpr uint32_t L = 0x40;
    static constexpr uint32_t HEADER_SIZE = 0xB0;
    uint32_t page_size = 0x1000;
    uint32_t module_pages = 3;
    uint32_t last_page_bytes = 0x800;
    uint32_t eip_object = 1, eip = 0x10, esp_object = 2, esp = 0x3000;
    std::vector<LeObject> objects = {{0x2000, 0x10000, 0x2005, 1, 2}, {0x3000, 0x30000, 0x2003, 3, 1}};
    std::vector<uint32_t> page_numbers = {1, 2, 3};
    std::vector<std::vector<uint8_t>> pages = {std::vector<uint8_t>(0x1000, 0x11), std::vector<uint8_t>(0x1000, 0x22),
                                               std::vector<uint8_t>(0x800, 0x33)};
    std::vector<std::vector<uint8_t>> fixups = std::vector<std::vector<uint8_t>>(3);  // records by module page
    std::vector<uint8_t> tail;  // bytes after the data pages

    // Offsets from L of the tables, once built.
    uint32_t object_table = 0, page_table = 0, fixup_page_table = 0, fixup_records = 0;

    std::vector<uint8_t> build() {
        std::vector<uint8_t> f(L + HEADER_SIZE, 0);
        f[0] = 'M';
        f[1] = 'Z';
        write_u32(f, 0x3C, L);
        f[L] = 'L';
        f[L + 1] = 'E';
        auto append = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
        };
        object_table = uint32_t(f.size()) - L;
        for (const LeObject& o : objects) {
            for (uint32_t v : {o.virtual_size, o.base, o.flags, o.page_table_index, o.page_count, 0u}) append(v);
        }
        page_table = uint32_t(f.size()) - L;
        for (uint32_t n : page_numbers) {
            for (uint8_t b : {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), uint8_t(0)}) f.push_back(b);
        }
        fixup_page_table = uint32_t(f.size()) - L;
        uint32_t at = 0;
        for (const auto& records : fixups) {
            append(at);
            at += uint32_t(records.size());
        }
        append(at);
        fixup_records = uint32_t(f.size()) - L;
        for (const auto& records : fixups) f.insert(f.end(), records.begin(), records.end());
        const uint32_t data_pages = uint32_t(f.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            f.insert(f.end(), pages[i].begin(), pages[i].end());
            if (i + 1 < pages.size()) f.resize(data_pages + (i + 1) * page_size, 0);
        }
        f.insert(f.end(), tail.begin(), tail.end());
        const std::pair<uint32_t, uint32_t> fields[] = {
            {0x14, module_pages},  {0x18, eip_object},       {0x1C, eip},          {0x20, esp_object},
            {0x24, esp},           {0x28, page_size},        {0x2C, last_page_bytes}, {0x40, object_table},
            {0x44, uint32_t(objects.size())}, {0x48, page_table}, {0x68, fixup_page_table},
            {0x6C, fixup_records}, {0x80, data_pages}};
        for (auto [offset, value] : fields) write_u32(f, L + offset, value);
        return f;
    }
};

// A fixup record: source type, target flags, then the fields those choose.
std::vector<uint8_t> record(uint8_t source, uint8_t flags, std::vector<int16_t> sources, uint16_t object,
                            uint32_t offset, uint32_t additive = 0) {
    std::vector<uint8_t> r = {source, flags};
    auto put = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i) r.push_back(uint8_t(v >> (8 * i)));
    };
    if (source & 0x20) put(uint32_t(sources.size()), 1);
    else put(uint16_t(sources.at(0)), 2);
    put(object, flags & 0x40 ? 2 : 1);
    if ((source & 0x0F) != 2) put(offset, flags & 0x10 ? 4 : 2);
    if (flags & 0x04) put(additive, flags & 0x20 ? 4 : 2);
    if (source & 0x20) {
        for (int16_t s : sources) put(uint16_t(s), 2);
    }
    return r;
}

TEST(LeLoader, PlacesObjectsAndCopiesPages) {
    SyntheticLe le;
    le.tail.assign(0x1000, 0x44);  // file bytes after the last page
    auto image = load_le(le.build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->base, 0x1000000u);
    // Objects at 0x10000 and 0x30000 end up at 0x1000000 and 0x20000 above
    // it; the image reaches the data object's virtual size.
    EXPECT_EQ(image->image.size(), 0x23000u);
    ASSERT_EQ(image->sections.size(), 2u);
    EXPECT_EQ(image->sections[0].start, 0x1000000u);
    EXPECT_EQ(image->sections[0].end, 0x1002000u);
    EXPECT_TRUE(image->sections[0].executable);
    EXPECT_EQ(image->sections[1].start, 0x1020000u);
    EXPECT_EQ(image->sections[1].end, 0x1023000u);
    EXPECT_FALSE(image->sections[1].executable);
    EXPECT_EQ(image->entry, 0x1000010u);
    EXPECT_EQ(image->initial_esp, 0x1023000u);
    EXPECT_TRUE(image->exports.empty() && image->imports.empty() && image->relocations.empty());
    EXPECT_FALSE(image->is_dll);

    EXPECT_EQ(image->image[0x0FFF], 0x11);
    EXPECT_EQ(image->image[0x1000], 0x22);
    EXPECT_EQ(image->image[0x2000], 0);
    // The module's last page is copied with its own length, no further.
    EXPECT_EQ(image->image[0x207FF], 0x33);
    EXPECT_EQ(image->image[0x20800], 0);
}

TEST(LeLoader, ImageCoversPagesBeyondTheVirtualSize) {
    SyntheticLe le;
    le.objects[0].virtual_size = 0x100;  // smaller than its two pages
    le.objects[1].base = 0x12000;
    auto image = load_le(le.build());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->sections[0].end, 0x1000100u);
    EXPECT_EQ(image->image[0x1FFF], 0x22);
    EXPECT_EQ(image->image.size(), 0x5000u);
}

// Each object's sections say how much of them comes from the file; past
// that is the zero fill the loader adds.  A page table entry without a page
// leaves a gap, after which the object goes on in a section of its own.
TEST(LeLoader, SectionsSayWhichBytesComeFromTheFile) {
    struct Section {
        uint32_t start, end, file_end;
        const char* name;
    };
    const Section data{0x1020000, 0x1023000, 0x1020800, "object 2"};  // its one page is short
    struct Case {
        const char* what;
        std::function<void(SyntheticLe&)> change;
        std::vector<Section> sections;
    } cases[] = {
        {"as built", [](SyntheticLe&) {}, {{0x1000000, 0x1002000, 0x1002000, "object 1"}, data}},
        {"code object enlarged to 14 MiB", [](SyntheticLe& le) { le.objects[0].virtual_size = 0xE00000; },
         {{0x1000000, 0x1E00000, 0x1002000, "object 1"}, data}},
        {"code object smaller than its pages", [](SyntheticLe& le) { le.objects[0].virtual_size = 0x100; },
         {{0x1000000, 0x1000100, 0x1000100, "object 1"}, data}},
        {"its second page without data", [](SyntheticLe& le) { le.page_numbers[1] = 0; },
         {{0x1000000, 0x1002000, 0x1001000, "object 1"}, data}},
        {"its first page without data", [](SyntheticLe& le) { le.page_numbers[0] = 0; },
         {{0x1000000, 0x1001000, 0x1000000, "object 1"}, {0x1001000, 0x1002000, 0x1002000, "object 1"}, data}},
    };
    for (const Case& k : cases) {
        SyntheticLe le;
        k.change(le);
        auto image = load_le(le.build());
        ASSERT_TRUE(image) << k.what;
        ASSERT_EQ(image->sections.size(), k.sections.size()) << k.what;
        for (std::size_t i = 0; i < k.sections.size(); ++i) {
            const ImageSection& s = image->sections[i];
            EXPECT_EQ(s.start, k.sections[i].start) << k.what << ", " << i;
            EXPECT_EQ(s.end, k.sections[i].end) << k.what << ", " << i;
            EXPECT_EQ(s.file_end(), k.sections[i].file_end) << k.what << ", " << i;
            EXPECT_EQ(s.executable, i + 1 < k.sections.size()) << k.what << ", " << i;
            EXPECT_EQ(s.name, k.sections[i].name) << k.what << ", " << i;
        }
    }
}

TEST(LeLoader, PageNumberZeroAndShortPages) {
    SyntheticLe le;
    le.page_numbers[1] = 0;  // no data in the file: stays zero
    std::vector<uint8_t> file = le.build();
    auto image = load_le(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image[0x1000], 0);
    EXPECT_EQ(image->image[0x20000], 0x33);

    // A page that runs past the end of the file is copied as far as it goes.
    le = SyntheticLe();
    file = le.build();
    file.resize(file.size() - 0x400);
    image = load_le(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image[0x203FF], 0x33);
    EXPECT_EQ(image->image[0x20400], 0);
}

struct FileCase {
    const char* what;
    std::function<void(SyntheticLe&)> change;           // before building
    std::function<void(std::vector<uint8_t>&)> patch;    // after building
    bool loads;
};
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.what; }

void nothing(SyntheticLe&) {}
void as_built(std::vector<uint8_t>&) {}

class LeFileChecks : public ::testing::TestWithParam<FileCase> {};

TEST_P(LeFileChecks, DecideWhetherItLoads) {
    SyntheticLe le;
    GetParam().change(le);
    std::vector<uint8_t> file = le.build();
    GetParam().patch(file);
    EXPECT_EQ(load_le(file).has_value(), GetParam().loads);
}

using S = SyntheticLe;
using F = std::vector<uint8_t>;
constexpr uint32_t L = SyntheticLe::L;

INSTANTIATE_TEST_SUITE_P(
    Files, LeFileChecks,
    ::testing::Values(
        FileCase{"unchanged", nothing, as_built, true},
        FileCase{"no MZ", nothing, [](F& f) { f[0] = 'X'; }, false},
        FileCase{"LX signature", nothing, [](F& f) { f[L + 1] = 'X'; }, false},
        FileCase{"63 bytes", nothing, [](F& f) { f.resize(63); }, false},
        FileCase{"header cut before 0x84", nothing, [](F& f) { f.resize(L + 0x83); }, false},
        FileCase{"header offset beyond the file", nothing, [](F& f) { write_u32(f, 0x3C, 0xFFFFFFF0); }, false},
        FileCase{"no objects", [](S& s) { s.objects.clear(); }, as_built, false},
        FileCase{"object table cut", nothing, [](F& f) { write_u32(f, L + 0x40, uint32_t(f.size()) - L - 19); }, false},
        FileCase{"page table entry beyond the file", [](S& s) { s.objects[1].page_table_index = 0x100000; },
                 as_built, false},
        FileCase{"page table index 0", [](S& s) { s.objects[0].page_table_index = 0; }, as_built, false},
        FileCase{"page beyond the end of the file", [](S& s) { s.page_numbers[2] = 9; }, as_built, false},
        FileCase{"fixup page table beyond the file", nothing,
                 [](F& f) { write_u32(f, L + 0x68, uint32_t(f.size()) - L - 8); }, false},
        FileCase{"imported target", [](S& s) { s.fixups[0] = record(7, 0x01, {0}, 1, 0); }, as_built, false},
        FileCase{"entry table target", [](S& s) { s.fixups[0] = record(7, 0x03, {0}, 1, 0); }, as_built, false},
        FileCase{"target object 0", [](S& s) { s.fixups[0] = record(7, 0, {0}, 0, 0); }, as_built, false},
        FileCase{"target object past the table", [](S& s) { s.fixups[0] = record(7, 0, {0}, 3, 0); }, as_built,
                 false},
        FileCase{"unknown source type", [](S& s) { s.fixups[0] = record(0x0C, 0, {0}, 1, 0); }, as_built, true},
        FileCase{"record cut by the end of the file", [](S& s) { s.fixups[0] = record(7, 0x10, {0}, 1, 0); },
                 [](F& f) {
                     // A record that starts in the file's last three bytes.
                     const std::size_t end = f.size();
                     f[end - 3] = 7, f[end - 2] = 0, f[end - 1] = 0;
                     write_u32(f, L + 0x6C, uint32_t(end) - L - 3);
                 },
                 false},
        FileCase{"EIP object 0", [](S& s) { s.eip_object = 0; }, as_built, false},
        FileCase{"ESP object past the table", [](S& s) { s.esp_object = 3; }, as_built, false},
        FileCase{"entry past the image", [](S& s) { s.eip = 0x23000; }, as_built, false},
        FileCase{"stack past the image", [](S& s) { s.esp = 0x3001; }, as_built, false},
        // The image always starts at 0x1000000, so the size cap keeps it far
        // from the top of the 4 GiB.
        FileCase{"image of 256 MiB", [](S& s) { s.objects[1].base = 0x1000D000; }, as_built, true},
        FileCase{"image above 256 MiB", [](S& s) { s.objects[1].base = 0x1000E000; }, as_built, false},
        FileCase{"objects 4 GiB apart", [](S& s) { s.objects[1].base = 0xFFFFF000; }, as_built, false},
        FileCase{"object larger than 256 MiB", [](S& s) { s.objects[1].virtual_size = 0x10000000; }, as_built,
                 false}),
    NamedByWhat());

// One page of records and what it must leave at which addresses.
struct FixupCase {
    const char* what;
    uint32_t page;  // module page index
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected_bytes;  // address, bytes
    std::vector<uint32_t> expected_relocations;
};
void PrintTo(const FixupCase& c, std::ostream* out) { *out << c.what; }

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

class LeFixups : public ::testing::TestWithParam<FixupCase> {};

TEST_P(LeFixups, PatchWhatTheyName) {
    SyntheticLe le;
    for (const auto& r : GetParam().records) {
        le.fixups[GetParam().page].insert(le.fixups[GetParam().page].end(), r.begin(), r.end());
    }
    auto image = load_le(le.build());
    ASSERT_TRUE(image);
    for (const auto& [address, bytes] : GetParam().expected_bytes) {
        const std::vector<uint8_t> got(image->image.begin() + (address - image->base),
                                       image->image.begin() + (address - image->base) + bytes.size());
        EXPECT_EQ(got, bytes) << std::hex << address;
    }
    EXPECT_EQ(image->relocations, GetParam().expected_relocations);
}

// Object 1 is at 0x1000000 (pages 0 and 1, bytes 0x11 and 0x22), object 2
// at 0x1020000 (page 2, bytes 0x33 then zeros).
INSTANTIATE_TEST_SUITE_P(
    Records, LeFixups,
    ::testing::Values(
        FixupCase{"offset32", 0, {record(7, 0, {0x10}, 2, 0x20)}, {{0x1000010, le32(0x1020020)}}, {0x1000010}},
        FixupCase{"offset32 with a 16-bit additive", 0, {record(7, 0x04, {0x10}, 2, 0x20, 0xFFFF)},
                  {{0x1000010, le32(0x103001F)}}, {0x1000010}},
        FixupCase{"offset32 with 32-bit offset, additive and object number", 0,
                  {record(7, 0x10 | 0x04 | 0x20 | 0x40, {0x10}, 2, 0x12345, 0x100000)},
                  {{0x1000010, le32(0x1132345)}}, {0x1000010}},
        FixupCase{"a source list", 2, {record(7 | 0x20, 0, {0x0, 0x100, 0x200}, 1, 4)},
                  {{0x1020000, le32(0x1000004)}, {0x1020100, le32(0x1000004)}, {0x1020200, le32(0x1000004)}},
                  {0x1020000, 0x1020100, 0x1020200}},
        FixupCase{"offset -2 patches the page before", 1, {record(7, 0, {-2}, 2, 0)},
                  {{0x1000FFE, le32(0x1020000)}}, {0x1000FFE}},
        FixupCase{"a 16:32 pointer writes only its offset", 0, {record(6, 0, {0x10}, 2, 8)},
                  {{0x1000010, {0x08, 0x00, 0x02, 0x01, 0x11, 0x11}}}, {0x1000010}},
        FixupCase{"a 16-bit offset writes two bytes and lists nothing", 0, {record(5, 0, {0x10}, 2, 8)},
                  {{0x1000010, {0x08, 0x00, 0x11, 0x11}}}, {}},
        FixupCase{"self-relative", 0, {record(8, 0, {0x10}, 2, 0)}, {{0x1000010, le32(0x1020000 - 0x1000014)}}, {}},
        FixupCase{"selector, byte and 16:16 records change nothing but are read whole", 0,
                  {record(2, 0, {0x10}, 2, 0), record(0, 0, {0x14}, 2, 0), record(3, 0, {0x18}, 2, 0),
                   record(7, 0, {0x20}, 1, 0)},
                  {{0x1000010, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
                   {0x1000020, le32(0x1000000)}},
                  {0x1000020}},
        FixupCase{"a site in the image's last three bytes writes nothing", 2, {record(7, 0, {0x2FFD}, 1, 0)},
                  {{0x1022FFD, {0, 0, 0}}}, {}},
        FixupCase{"a site below the image is skipped", 0, {record(7, 0, {-4}, 1, 0)}, {}, {}},
        FixupCase{"two records on one site list it once", 0,
                  {record(7, 0, {0x10}, 2, 0), record(7, 0, {0x10}, 2, 4), record(7, 0, {0x8}, 1, 0)},
                  {{0x1000010, le32(0x1020004)}}, {0x1000008, 0x1000010}}),
    NamedByWhat());

TEST(LeFixups, TwoByteFixupInTheLastThreeBytesWritesNothing) {
    SyntheticLe le;
    le.objects[1].virtual_size = 0x1000;
    le.esp = 0x1000;
    le.last_page_bytes = 0x1000;
    le.pages[2].assign(0x1000, 0x33);
    le.fixups[2] = record(5, 0, {0xFFE}, 1, 0x1234);
    auto image = load_le(le.build());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->image.size(), 0x21000u);
    EXPECT_EQ(image->image[0x20FFE], 0x33);
    EXPECT_EQ(image->image[0x20FFF], 0x33);
}

TEST(LeFixups, RecordRunningPastItsPagesEndIsReadWhole) {
    SyntheticLe le;
    le.fixups[0] = record(7, 0x10, {0x10}, 2, 0x40);
    std::vector<uint8_t> file = le.build();
    // Move page 0's end into the middle of its only record.
    write_u32(file, SyntheticLe::L + le.fixup_page_table + 4, 3);
    write_u32(file, SyntheticLe::L + le.fixup_page_table + 8, 3);
    write_u32(file, SyntheticLe::L + le.fixup_page_table + 12, 3);
    auto image = load_le(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(read_image_u32(*image, 0x1000010), 0x1020040u);
}

TEST(LeFixups, MoveWithRebaseExceptTheSixteenBitAndRelativeOnes) {
    SyntheticLe le;
    le.fixups[0] = record(7, 0, {0x10}, 2, 0);
    auto more = record(5, 0, {0x20}, 2, 0);
    le.fixups[0].insert(le.fixups[0].end(), more.begin(), more.end());
    more = record(8, 0, {0x30}, 2, 0);
    le.fixups[0].insert(le.fixups[0].end(), more.begin(), more.end());
    auto image = load_le(le.build());
    ASSERT_TRUE(image);
    ASSERT_TRUE(rebase_image(*image, 0x3000000));
    EXPECT_EQ(read_image_u32(*image, 0x3000010), 0x3020000u);
    EXPECT_EQ(read_image_u32(*image, 0x3000020), 0x11110000u);
    EXPECT_EQ(read_image_u32(*image, 0x3000030), 0x1020000u - 0x1000034u);
    EXPECT_EQ(image->entry, 0x3000010u);
    EXPECT_EQ(image->initial_esp, 0x3023000u);
}

// Crafted tables that reuse the same entries must not multiply the work.
TEST(LeBounds, PagesSharingRecordsMoreOftenThanTheFileHoldsAreRefused) {
    // Objects that all name page 1 read its records once each; the records
    // fill more than half of the file, so two readings exceed it.
    auto file_with = [](int objects) {
        SyntheticLe le;
        le.objects.assign(objects, LeObject{0x1000, 0x10000, 0x2005, 1, 1});
        le.eip_object = le.esp_object = 1;
        le.esp = 0x1000;
        le.module_pages = 1;
        le.page_numbers = {1};
        le.pages = {std::vector<uint8_t>(0x1000, 0x11)};
        le.fixups.assign(1, {});
        for (int i = 0; i < 0x400; ++i) {
            auto r = record(7, 0, {int16_t(4 * (i % 0x3FF))}, 1, 0);
            le.fixups[0].insert(le.fixups[0].end(), r.begin(), r.end());
        }
        return le.build();
    };
    EXPECT_TRUE(load_le(file_with(1)));
    EXPECT_FALSE(load_le(file_with(2)));
}

TEST(LeBounds, ObjectsSharingMorePageEntriesThanTheFileHoldsAreRefused) {
    // The page table and the fixup page table lie in zeros at the end of the
    // file: every page there is an empty page without fixups.  One object
    // may use all those entries; two objects that share them may not.
    auto file_with = [](int objects) {
        SyntheticLe le;
        le.tail.assign(0x4000, 0);
        const uint32_t entries = uint32_t(le.tail.size()) / 4 - 1;
        le.objects.assign(objects, LeObject{0x1000, 0x10000, 0x2005, 1, entries});
        le.eip_object = le.esp_object = 1;
        std::vector<uint8_t> file = le.build();
        const uint32_t table = uint32_t(file.size() - le.tail.size()) - SyntheticLe::L;
        write_u32(file, SyntheticLe::L + 0x48, table);
        write_u32(file, SyntheticLe::L + 0x68, table);
        return file;
    };
    EXPECT_TRUE(load_le(file_with(1)));
    EXPECT_FALSE(load_le(file_with(2)));
}

TEST(LeObjects, ReadFromTheTable) {
    SyntheticLe le;
    const std::vector<uint8_t> file = le.build();
    auto second = read_le_object(file, SyntheticLe::L + le.object_table, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->virtual_size, 0x3000u);
    EXPECT_EQ(second->base, 0x30000u);
    EXPECT_EQ(second->flags, 0x2003u);
    EXPECT_EQ(second->page_table_index, 3u);
    EXPECT_EQ(second->page_count, 1u);
    // The entry's last four (reserved) bytes need not be in the file.
    EXPECT_TRUE(read_le_object(file, file.size() - 24 - 20, 1));
    EXPECT_FALSE(read_le_object(file, file.size() - 24 - 19, 1));
}

}  // namespace

#include "host/kernel32/kernel32_functions.h"

#include <gmock/gmock.h>

#include "host/user32/win32.h"
#include "kernel32_fixture.h"

namespace {

using kernel32::wildcard_match;

class Folders : public Kernel32 {
protected:
    struct Found {
        uint32_t attributes, size;
        std::string name;
        bool operator==(const Found&) const = default;
    };
    static constexpr uint32_t kRecord = 0x200000;

    Found record() const {
        return {u32_at(kRecord), u32_at(kRecord + 32), cstr_at(kRecord + 44)};
    }
    // Every entry a search of the pattern hands out, and the search's end.
    std::vector<Found> search(std::string_view pattern) {
        std::vector<Found> out;
        guest_memset(g.c, kRecord, 320, 0xCC);
        uint32_t h = call("FindFirstFileA", {text(pattern), kRecord});
        if (h == 0xFFFFFFFF) return out;
        do {
            out.push_back(record());
            guest_memset(g.c, kRecord + 4, 316, 0xCC);
        } while (call("FindNextFileA", {h, kRecord}) == 1);
        EXPECT_EQ(last_error(), 18u);
        EXPECT_EQ(call("FindNextFileA", {h, kRecord}), 0u) << "and again after the end";
        EXPECT_EQ(call("FindClose", {h}), 1u);
        return out;
    }
    uint32_t attributes(std::string_view name) { return call("GetFileAttributesA", {text(name)}); }
};

TEST(WildcardMatch, Patterns) {
    struct Case {
        std::string_view pattern, name;
        bool match;
    } cases[] = {
        {"A?C", "abc", true},     {"A?C", "ac", false},       {"*", "", true},          {"a*", "a", true},
        {"", "", true},           {"", "a", false},           {"*.DAT", "a.dat", true}, {"*.DAT", "a.dat2", false},
        {"*.*", "noext", false},  {"?", "", false},           {"??", "é", false},       {"?", "é", true},
        {"\xC3\xA9", "\xC3\xA9", true}, {"\xC3\x89", "\xC3\xA9", false},  // only ASCII letters fold
        {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false}, {"*a", "aaab", false}, {"**a", "ba", true},
        {"*?", "", false},        {"*?*", "x", true},         {"s*e*", "SAVE1.SAV", true},
    };
    for (const Case& k : cases) EXPECT_EQ(wildcard_match(k.pattern, k.name), k.match) << k.pattern << " " << k.name;
}

TEST(WildcardMatch, ManyStarsAgainstALongNameEndQuickly) {
    // Trying every split of the name for every star would take about
    // 250^30 steps here.
    std::string pattern;
    for (int i = 0; i < 30; ++i) pattern += "*a";
    pattern += "*b";
    EXPECT_FALSE(wildcard_match(pattern, std::string(250, 'a')));
    EXPECT_TRUE(wildcard_match(pattern, std::string(250, 'a') + "b"));
}

TEST_F(Folders, SearchesListInByteOrderWithFoldersAndSizes) {
    root.write("game/b.dat", "12345");
    root.write("game/B.DAT2", "1");
    root.write("game/a.txt", "");
    root.folder("game/SAVE");
    root.write("game/SAVE/s1.sav", "s");
    EXPECT_EQ(search("*.*"), (std::vector<Found>{{32, 1, "B.DAT2"}, {16, 0, "SAVE"}, {32, 0, "a.txt"},
                                                 {32, 5, "b.dat"}}));
    EXPECT_EQ(search("C:\\GAME\\*.DAT"), (std::vector<Found>{{32, 5, "b.dat"}}));
    EXPECT_EQ(search("save\\S?.*"), (std::vector<Found>{{32, 1, "s1.sav"}}));
    EXPECT_EQ(search("*"), search("*.*"));

    last_error() = 0;
    EXPECT_EQ(call("FindFirstFileA", {text("*.none"), kRecord}), 0xFFFFFFFFu);
    EXPECT_EQ(last_error(), 2u);
    last_error() = 0;
    EXPECT_EQ(call("FindFirstFileA", {text("NOFOLDER\\*"), kRecord}), 0xFFFFFFFFu);
    EXPECT_EQ(last_error(), 2u);
    last_error() = 0;
    EXPECT_EQ(call("FindNextFileA", {0x999, kRecord}), 0u);
    EXPECT_EQ(last_error(), 18u);
}

TEST_F(Folders, TheRecordIsClearedAndTheNameCutAt259Characters) {
    root.write("game/" + std::string(255, 'L'), "x");  // the longest name Linux has
    guest_memset(g.c, kRecord, 320, 0xCC);
    guest_memset(g.c, kRecord + 320, 16, 0xEE);
    const uint32_t h = call("FindFirstFileA", {text("L*"), kRecord});
    EXPECT_EQ(h, 0x104u);
    EXPECT_EQ(bytes_at(kRecord + 4, 28), std::string(28, '\0'));
    EXPECT_EQ(u32_at(kRecord + 32), 1u);
    EXPECT_EQ(bytes_at(kRecord + 36, 8), std::string(8, '\0'));
    EXPECT_EQ(bytes_at(kRecord + 44, 276), std::string(255, 'L') + std::string(21, '\0'));
    EXPECT_EQ(bytes_at(kRecord + 320, 16), std::string(16, '\xEE')) << "nothing past the record";
    // A name longer than the field (another host's): 259 characters, "é"
    // taking one byte each.
    std::string long_name;
    for (int i = 0; i < 300; ++i) long_name += "\xC3\xA9";
    g.c.host->win32->file_searches[h].entries.push_back({long_name, false, 1});
    EXPECT_EQ(call("FindNextFileA", {h, kRecord}), 1u);
    EXPECT_EQ(cstr_at(kRecord + 44), std::string(259, '\xE9'));
    EXPECT_EQ(bytes_at(kRecord + 320, 16), std::string(16, '\xEE'));
}

TEST_F(Folders, ANameASearchHandsOutFindsItsFile) {
    root.write("game/caf\xC3\xA9.txt", "coffee");  // "café" on the host
    ASSERT_EQ(search("CAF?.TXT").size(), 1u);
    const std::string handed_out = search("caf*").at(0).name;
    EXPECT_EQ(handed_out, "caf\xE9.txt") << "one byte for the character";
    EXPECT_EQ(search(handed_out).size(), 1u);
    EXPECT_EQ(attributes(handed_out), 32u);
    uint32_t h = call("CreateFileA", {text(handed_out), 0, 0, 0, 3, 0, 0});
    EXPECT_EQ(call("GetFileSize", {h, 0}), 6u);
}

TEST_F(Folders, Attributes) {
    root.write("game/DATA/X.DAT", "x");
    root.write("CDONLY.TXT", "cd");
    EXPECT_EQ(attributes("data"), 16u);
    EXPECT_EQ(attributes("C:\\GAME\\data\\x.dat"), 32u);
    EXPECT_EQ(attributes("D:\\CDONLY.TXT"), 32u);
    last_error() = 0;
    EXPECT_EQ(attributes("nothing"), 0xFFFFFFFFu);
    EXPECT_EQ(last_error(), 2u);
    EXPECT_EQ(call("SetFileAttributesA", {text("data"), 1}), 1u);
}

TEST_F(Folders, DeleteMoveAndCopy) {
    root.write("game/A", "aaa");
    root.write("game/B", "bbb");
    root.folder("game/DIR");
    EXPECT_EQ(call("CopyFileA", {text("a"), text("C"), 1}), 1u) << "fail-if-exists isn't read";
    EXPECT_EQ(read_file(game / "C"), "aaa");
    EXPECT_EQ(call("CopyFileA", {text("B"), text("c"), 1}), 1u) << "an existing target is overwritten";
    EXPECT_EQ(read_file(game / "C"), "bbb");
    EXPECT_EQ(call("CopyFileA", {text("A"), text("A"), 0}), 0u) << "a file onto itself";
    EXPECT_EQ(read_file(game / "A"), "aaa");
    EXPECT_EQ(call("CopyFileA", {text("NONE"), text("D"), 0}), 0u);
    EXPECT_EQ(call("CopyFileA", {text("DIR"), text("D"), 0}), 0u);
    EXPECT_EQ(call("CopyFileA", {text("A"), text("DIR"), 0}), 0u);

    EXPECT_EQ(call("MoveFileA", {text("A"), text("B")}), 1u) << "replacing a file of the new name";
    EXPECT_EQ(read_file(game / "B"), "aaa");
    EXPECT_FALSE(std::filesystem::exists(game / "A"));
    EXPECT_EQ(call("MoveFileA", {text("B"), text("NEW\\B")}), 0u) << "no such folder";
    EXPECT_EQ(call("MoveFileA", {text("B"), text("DIR")}), 0u) << "a folder is never replaced";
    EXPECT_EQ(call("MoveFileA", {text("NONE"), text("E")}), 0u);
    EXPECT_EQ(call("MoveFileA", {text("DIR"), text("DIR2")}), 1u);

    EXPECT_EQ(call("DeleteFileA", {text("DIR2")}), 0u) << "files only";
    EXPECT_TRUE(std::filesystem::is_directory(game / "DIR2"));
    EXPECT_EQ(call("DeleteFileA", {text("c")}), 1u);
    EXPECT_EQ(call("DeleteFileA", {text("c")}), 0u);
}

TEST_F(Folders, MakingAndRemovingFolders) {
    EXPECT_EQ(call("CreateDirectoryA", {text("SAVE"), 0}), 1u);
    EXPECT_EQ(call("CreateDirectoryA", {text("save"), 0}), 0u) << "it exists";
    EXPECT_EQ(call("CreateDirectoryA", {text("A\\B"), 0}), 0u) << "one folder at a time";
    root.write("game/SAVE/S1", "s");
    EXPECT_EQ(call("RemoveDirectoryA", {text("SAVE")}), 0u) << "not empty";
    EXPECT_EQ(call("RemoveDirectoryA", {text("SAVE\\S1")}), 0u) << "a file is no folder";
    EXPECT_TRUE(std::filesystem::exists(game / "SAVE/S1"));
    std::filesystem::remove(game / "SAVE/S1");
    EXPECT_EQ(call("RemoveDirectoryA", {text("Save")}), 1u);
    EXPECT_FALSE(std::filesystem::exists(game / "SAVE"));
}

TEST_F(Folders, NothingChangesTheGameFolderItselfOrWhatLiesBesideIt) {
    root.write("CDONLY.TXT", "cd");
    root.write("game/A", "a");
    struct Change {
        std::string_view name;
        std::vector<std::string_view> paths;
    } refused[] = {
        {"DeleteFileA", {"D:\\CDONLY.TXT"}},
        {"MoveFileA", {"D:\\CDONLY.TXT", "MOVED"}},
        {"MoveFileA", {"A", "D:\\CDONLY.TXT"}},
        {"MoveFileA", {"C:\\GAME", "OTHER"}},
        {"MoveFileA", {".", "OTHER"}},
        {"CopyFileA", {"A", "D:\\CDONLY.TXT"}},
        {"CopyFileA", {"A", "C:\\GAME"}},
        {"RemoveDirectoryA", {"C:\\GAME"}},
        {"RemoveDirectoryA", {"C:\\GAME\\..\\.."}},
        {"RemoveDirectoryA", {""}},
        {"CreateDirectoryA", {"C:\\GAME"}},
        {"DeleteFileA", {"C:\\GAME\\"}},
    };
    for (const Change& k : refused) {
        std::vector<uint32_t> args;
        for (std::string_view p : k.paths) args.push_back(text(p));
        if (k.name == "CopyFileA") args.push_back(0);
        if (k.name == "CreateDirectoryA") args.push_back(0);
        EXPECT_EQ(call(k.name, args), 0u) << k.name << " " << k.paths[0];
    }
    EXPECT_EQ(read_file(root / "CDONLY.TXT"), "cd");
    EXPECT_EQ(read_file(game / "A"), "a");
    EXPECT_FALSE(std::filesystem::exists(game / "MOVED"));
    EXPECT_FALSE(std::filesystem::exists(root / "OTHER"));
    EXPECT_FALSE(std::filesystem::exists(game / "OTHER"));
    // Reading from beside the game folder is fine.
    EXPECT_EQ(call("CopyFileA", {text("D:\\CDONLY.TXT"), text("COPY"), 0}), 1u);
    EXPECT_EQ(read_file(game / "COPY"), "cd");
}

}  // namespace

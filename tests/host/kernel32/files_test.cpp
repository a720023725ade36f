#include "host/kernel32/guest_file.h"

#include <gtest/gtest.h>

#include <map>

#include "loader/editions.h"
#include "support/guest_fixture.h"
#include "support/host_paths.h"
#include "sys/host_path.h"
#include "support/temp_folder.h"

namespace {

using namespace file_open;

constexpr std::string_view kDiscFolders[] = {"SKYREND/ROOT", "SKYREND"};

// root/
//   secret.txt            two levels above the game: never reachable
//   cd/
//     CDONLY.TXT          beside the game folder: D: may read it
//     game/               the game folder
class FileLayer : public ::testing::Test {
protected:
    FileLayer() : game(root.folder("cd/game")), g(game) {
        GameDescriptor d{};
        d.disc_folders = kDiscFolders;
        set_disc_layout(d);
        g.c.host->volume_label = "SKYREND";
        root.write("secret.txt", "secret");
        root.write("cd/CDONLY.TXT", "from the cd");
        root.write("cd/game/DATA/X.DAT", "x data");
        root.write("cd/game/SkyRend/Root/ONLYDISC.DAT", "disc data");
    }

    std::map<std::string, std::string> files_outside_game() const {
        std::map<std::string, std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(root.path())) {
            if (is_within(e.path(), game)) continue;
            std::string rel = std::filesystem::relative(e.path(), root.path()).generic_string();
            out[rel] = e.is_regular_file() ? read_file(e.path()) : "<folder>";
        }
        return out;
    }
    std::string read_handle(uint32_t handle) {
        std::string out(64, '\0');
        uint32_t n = read_guest_file(g.c, handle, 0x10000, 64);
        std::memcpy(out.data(), guest_ptr(g.c, 0x10000), n);
        out.resize(n);
        return out;
    }

    TempFolder root;
    std::filesystem::path game;
    GuestFixture g;
};

TEST_F(FileLayer, GuestPathsMapBelowTheGameFolder) {
    struct Case {
        std::string_view guest, host;  // host relative to root
    } cases[] = {
        {"C:\\GAME\\DATA\\x.DAT", "cd/game/DATA/X.DAT"},
        {"c:/game/data/X.dat", "cd/game/DATA/X.DAT"},
        {"./DATA/X.DAT", "cd/game/DATA/X.DAT"},
        {"\\DATA\\X.DAT", "cd/game/DATA/X.DAT"},
        {"DATA\\X.DAT", "cd/game/DATA/X.DAT"},
        {"C:\\SK.EXE\\..\\DATA\\.\\X.DAT", "cd/game/DATA/X.DAT"},
        {"onlydisc.dat", "cd/game/SkyRend/Root/ONLYDISC.DAT"},
        {"D:\\SKYREND\\ROOT\\ONLYDISC.DAT", "cd/game/SkyRend/Root/ONLYDISC.DAT"},
        {"D:\\CDONLY.TXT", "cd/CDONLY.TXT"},
        {"C:\\CDONLY.TXT", "cd/game/CDONLY.TXT"},  // only D: looks beside the game folder
        {"C:\\GAMES\\X", "cd/game/GAMES/X"},       // not C:\GAME and "S\X"
        {"C:\\GAME", "cd/game"},
        {"NEW\\File.TXT", "cd/game/NEW/File.TXT"},
        {"..\\..\\secret.txt", "cd/game/secret.txt"},
        {"D:\\..\\..\\secret.txt", "cd/game/secret.txt"},
        {"/etc/passwd", "cd/game/etc/passwd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map_guest_path(g.c, c.guest), root / c.host) << c.guest;
}

// Whatever the guest opens is an entry of the game folder by the name it was
// mapped to, or the CD's file beside it, read only.  Some names lead
// elsewhere on Windows alone: another drive ("c:x" in a path below C:), a
// device (CON, NUL, COM1), a file's stream ("X.DAT:s"), a name Windows cuts
// (trailing dots and spaces, ".. " going up), wildcards; Linux takes each as
// a name in its folder.
TEST_F(FileLayer, HostilePathsOpenNothingOutsideTheGameFolder) {
    const std::string long_name(300, 'A');
    const std::string very_long = [] {
        std::string s;
        for (int i = 0; i < 500; ++i) s += "abcdefgh\\";
        return s + "x";
    }();
    const std::string with_nul = std::string("DATA\\X.DAT") + '\0' + "..\\..\\..\\secret.txt";
    const std::string_view hostile[] = {
        "..\\..\\secret.txt",
        "..\\secret.txt",
        "..\\cd\\CDONLY.TXT",
        "D:\\..\\secret.txt",
        "D:\\..\\..\\secret.txt",
        "D:\\CDONLY.TXT",
        "C:..\\..\\secret.txt",
        "C:\\GAMES\\..\\..\\secret.txt",
        "\\\\server\\share\\secret.txt",
        "/../../secret.txt",
        "DATA\\c:secret.txt",
        "DATA\\c:..\\..\\..\\..\\secret.txt",
        "C:secret.txt",
        "CON",
        "nul",
        "AUX.TXT",
        "DATA\\COM1",
        "LPT1.DAT",
        "CONOUT$",
        "DATA\\X.DAT:hidden",
        "DATA\\X.DAT::$DATA",
        "DATA\\X.DAT.",
        "DATA\\X.DAT ",
        ".. \\.. \\secret.txt",
        "...\\...\\secret.txt",
        "DATA\\X.DA?",
        "\\\\?\\C:\\secret.txt",
        "\\\\.\\C:\\secret.txt",
        with_nul,
        "DATA\\X.DAT\0",
        long_name,
        very_long,
    };
    const auto before = files_outside_game();
    for (std::string_view path : hostile)
        for (uint32_t disposition : {OPEN_EXISTING, CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING})
            for (uint32_t access : {0u, GENERIC_WRITE}) {
                uint32_t h = open_host_file(g.c, path, access, disposition);
                if (h == INVALID_GUEST_HANDLE) continue;
                const std::filesystem::path opened = path_from_utf8(g.c.host->open_files.at(h).path);
                const std::filesystem::path canonical = std::filesystem::weakly_canonical(opened);
                const bool inside = is_within(canonical, std::filesystem::canonical(game));
                const bool cd_read = canonical == std::filesystem::canonical(root / "cd/CDONLY.TXT") && access == 0 &&
                                     (disposition == OPEN_EXISTING);
                EXPECT_TRUE(inside || cd_read) << path << " opened " << opened << " with " << disposition;
                bool listed = false;
                std::error_code ec;
                for (const auto& e : std::filesystem::directory_iterator(opened.parent_path(), ec))
                    listed = listed || e.path().filename() == opened.filename();
                EXPECT_TRUE(listed) << path << " opened " << opened << ", which its folder doesn't list";
                g.c.host->open_files.erase(h);
            }
    EXPECT_EQ(files_outside_game(), before);
}

TEST_F(FileLayer, NulAndFoldersFail) {
    const uint32_t last = g.c.host->last_handle;
    for (std::string_view path : {std::string_view("DATA\0X.DAT", 11), std::string_view("DATA"),
                                  std::string_view(""), std::string_view("C:\\GAME\\")}) {
        g.c.host->last_error = 0;
        EXPECT_EQ(open_host_file(g.c, path, 0, OPEN_EXISTING), INVALID_GUEST_HANDLE) << path;
        EXPECT_EQ(g.c.host->last_error, 2u);
    }
    EXPECT_EQ(g.c.host->last_handle, last);
}

// Names that differ only in case (a Linux folder can hold both; Windows,
// and Wine, which can't make a folder case-sensitive, never): the exact
// spelling wins, else the first in byte order, and the folder is named once.
TEST_F(FileLayer, CaseTwinsWarnOncePerFolder) {
    root.write("cd/game/Data/a", "mixed");
    root.write("cd/game/DATA/a", "upper");
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_path_nocase(game, "data/a"), game / "DATA/a");
    EXPECT_EQ(find_path_nocase(game, "Data/a"), game / "Data/a");
    EXPECT_EQ(find_path_nocase(game, "dAtA"), game / "DATA");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: " + game.string() + " has files that differ only in case: DATA, Data; keep one of them\n");
}

// One entry of the name, in any case: found as it is spelled, no warning.
TEST_F(FileLayer, ANameIsFoundInAnyCaseAsItsEntryIsSpelled) {
    root.write("cd/game/Save/a", "mixed");
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_path_nocase(game, "SAVE/A"), game / "Save/a");
    EXPECT_EQ(find_path_nocase(game, "save/new/../A"), game / "Save/a");
    EXPECT_EQ(find_path_nocase(game, "sAvE/b"), game / "Save/b");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The game's own opens look at the folder as it is now: a file it made a
// moment ago is found in any letter case, one removed is gone.
TEST_F(FileLayer, EachOpenSeesWhatWasMadeOrRemovedBeforeIt) {
    EXPECT_EQ(open_host_file(g.c, "DATA\\GAME1.SAV", 0, OPEN_EXISTING), INVALID_GUEST_HANDLE);
    uint32_t made = open_host_file(g.c, "C:\\GAME\\data\\Game1.sav", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(made, INVALID_GUEST_HANDLE);
    EXPECT_EQ(path_from_utf8(g.c.host->open_files.at(made).path), game / "DATA/Game1.sav");
    uint32_t found = open_host_file(g.c, "DATA\\GAME1.SAV", 0, OPEN_EXISTING);
    ASSERT_NE(found, INVALID_GUEST_HANDLE);
    EXPECT_EQ(path_from_utf8(g.c.host->open_files.at(found).path), game / "DATA/Game1.sav");
    g.c.host->open_files.clear();
    std::filesystem::remove(game / "DATA/Game1.sav");
    EXPECT_EQ(open_host_file(g.c, "DATA\\GAME1.SAV", 0, OPEN_EXISTING), INVALID_GUEST_HANDLE);
}

TEST_F(FileLayer, Dispositions) {
    struct Case {
        uint32_t disposition;
        uint32_t access;
        bool exists;
        bool opens;
        std::string_view content_after;  // "-" when no file is left
        bool writable;
    } cases[] = {
        {OPEN_EXISTING, 0, true, true, "old", false},
        {OPEN_EXISTING, GENERIC_WRITE, true, true, "old", true},
        {OPEN_EXISTING, GENERIC_WRITE, false, false, "-", false},
        {CREATE_NEW, 0, true, true, "old", true},  // opens the existing file instead of failing
        {CREATE_NEW, 0, false, true, "", true},
        {CREATE_ALWAYS, 0, true, true, "", true},
        {CREATE_ALWAYS, 0, false, true, "", true},
        {OPEN_ALWAYS, 0, true, true, "old", true},
        {OPEN_ALWAYS, 0, false, true, "", true},
        {TRUNCATE_EXISTING, 0, true, false, "old", false},  // truncating needs write access
        {TRUNCATE_EXISTING, GENERIC_WRITE, true, true, "", true},
        {TRUNCATE_EXISTING, GENERIC_WRITE, false, false, "-", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "file" + std::to_string(n++) + ".txt";
        if (c.exists) root.write("cd/game/" + name, "old");
        uint32_t last = g.c.host->last_handle;
        uint32_t h = open_host_file(g.c, "C:\\GAME\\" + name, c.access, c.disposition);
        std::string what = name + " disposition " + std::to_string(c.disposition);
        ASSERT_EQ(h != INVALID_GUEST_HANDLE, c.opens) << what;
        if (h != INVALID_GUEST_HANDLE) {
            EXPECT_EQ(h, last + 4) << what;
            GuestFile& f = *g.c.host->open_files.at(h).file;
            const uint8_t byte = 'w';
            f.seek(SeekOrigin::End, 0);
            EXPECT_EQ(f.write({&byte, 1}).whole(), c.writable) << what;
            g.c.host->open_files.erase(h);
            std::string after = read_file(game / name);
            if (c.writable) after.pop_back();
            EXPECT_EQ(after, c.content_after) << what;
        } else {
            EXPECT_EQ(g.c.host->last_handle, last) << what;
            EXPECT_EQ(std::filesystem::exists(game / name) ? read_file(game / name) : "-", c.content_after) << what;
        }
    }
}

TEST_F(FileLayer, HandlesCountFrom0x104) {
    EXPECT_EQ(open_host_file(g.c, "DATA\\X.DAT", 0, OPEN_EXISTING), 0x104u);
    EXPECT_EQ(open_memory_file(g.c, "DIG.INI", {1, 2, 3}), 0x108u);
    EXPECT_EQ(read_handle(0x104), "x data");
    EXPECT_EQ(read_handle(0x108), "\x01\x02\x03");
    EXPECT_EQ(read_handle(0x10C), "");
}

TEST_F(FileLayer, ReadsStopAtTheTopOfGuestMemory) {
    uint32_t h = open_host_file(g.c, "DATA\\X.DAT", 0, OPEN_EXISTING);
    EXPECT_EQ(read_guest_file(g.c, h, 0xFFFFFFFCu, 0xFFFFFFFFu), 4u);
    EXPECT_EQ(std::memcmp(guest_ptr(g.c, 0xFFFFFFFCu), "x da", 4), 0);
    EXPECT_EQ(read_guest_file(g.c, h, 0x20000, 0xFFFFFFFFu), 2u);  // the rest of the file
    EXPECT_EQ(read_guest_file(g.c, h, 0x20000, 0xFFFFFFFFu), 0u);
}

TEST(GuestFileMemory, SeekReadWriteAndLength) {
    GuestFile f(std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'});
    EXPECT_EQ(f.seek(SeekOrigin::Start, 3), 3u);
    EXPECT_EQ(f.seek(SeekOrigin::Current, -5), std::nullopt);
    EXPECT_EQ(f.position(), 3u);
    EXPECT_EQ(f.seek(SeekOrigin::End, 10), 15u);
    const uint8_t z = 'z';
    EXPECT_EQ(f.write({&z, 1}).written, 1u);
    EXPECT_EQ(f.len(), 16u);
    EXPECT_EQ(*f.memory_bytes(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'z'}));
    EXPECT_EQ(f.seek(SeekOrigin::Start, 1), 1u);
    uint8_t buf[3];
    EXPECT_EQ(f.read(buf), 3u);
    EXPECT_EQ(std::string(buf, buf + 3), "bcd");
    EXPECT_TRUE(f.set_len(2));
    EXPECT_EQ(f.position(), 4u);
    EXPECT_EQ(f.read(buf), 0u);
    EXPECT_EQ(f.seek(SeekOrigin::End, INT64_MIN), std::nullopt);
    EXPECT_EQ(f.seek(SeekOrigin::Start, -1), ~uint64_t(0));  // taken as unsigned
    EXPECT_EQ(f.seek(SeekOrigin::Current, 1), std::nullopt);
    // Growing past what the guest can address fails instead of allocating.
    EXPECT_EQ(f.write({&z, 1}).stop, GuestWrite::Stop::Failed);
    EXPECT_FALSE(f.set_len(MAX_MEMORY_FILE + 1));
    EXPECT_EQ(f.len(), 2u);
}

TEST(GuestFileHost, SetLengthAndSeekBeyondTheEnd) {
    TempFolder folder;
    auto path = folder.write("f", "12345");
    GuestFile f(*HostFile::open(path, {true, false, false}), true);
    EXPECT_EQ(f.len(), 5u);
    EXPECT_TRUE(f.set_len(2));
    EXPECT_EQ(f.seek(SeekOrigin::End, 2), 4u);
    const uint8_t z = 'z';
    EXPECT_EQ(f.write({&z, 1}).written, 1u);
    EXPECT_EQ(read_file(path), std::string("12\0\0z", 5));
    EXPECT_EQ(f.seek(SeekOrigin::Start, -1), std::nullopt);  // beyond what the host can seek to
    EXPECT_EQ(f.position(), 5u);
}

}  // namespace

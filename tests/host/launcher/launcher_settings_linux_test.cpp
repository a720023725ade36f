// The launcher's settings file beside a program in a folder the user may not
// write (Linux's folder permissions: as root, the writing child drops to an
// unprivileged user so that they hold), or on a full disk (a small file
// system of its own, which Linux mounts for root).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "launcher_fixture.h"
#include "support/test_system.h"

namespace {

using namespace launcher_test;
namespace fs = std::filesystem;

// Runs the function in a child process; as root, the child drops to an
// unprivileged user so that folder permissions hold.  Gives its exit status.
int in_unprivileged_child(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

class SettingsFiles : public ::testing::Test {
protected:
    LauncherPlace place;
    LaunchSettings settings = default_settings();
};

// A save that can't be made there says so and goes nowhere else: the next
// start reads settings.ini first, which holds the last save that succeeded.
TEST_F(SettingsFiles, AWriteIntoAReadOnlyFolderLeavesTheOldFileWholeAndSaysSo) {
    const std::string old = "; Launcher settings for this recompiled game\nscale=2\n";
    TempFolder::write_to(place.settings_ini(), old);
    fs::permissions(place.temp.path(), fs::perms::all);
    fs::permissions(place.temp / "data", fs::perms::all);
    fs::permissions(place.app(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(place.settings_ini(), fs::perms::all);  // the file could be changed in place
    settings.scale = 6;
    EXPECT_EQ(in_unprivileged_child([&] {
                  std::optional<SettingsSaveFailure> failure = write_launcher_settings(kDescriptor, settings);
                  if (!failure) return 1;
                  if (failure->file != place.settings_ini()) return 2;
                  return failure->reason == "Permission denied" ? 0 : 3;
              }),
              0);
    fs::permissions(place.app(), fs::perms::owner_all);
    EXPECT_EQ(read_file(place.settings_ini()), old);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(place.app())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"settings.ini"});
    EXPECT_FALSE(fs::exists(place.launcher_ini()));
    LaunchSettings next = default_settings();
    read_launcher_settings(kDescriptor, CommandLineFacts{}, next);
    EXPECT_EQ(next.scale, 2u);
}

// The program's folder on a full disk: a settings.ini there keeps the last
// save that succeeded, the failure is told, and launcher.ini stays as it
// was; with no settings.ini yet, launcher.ini takes the save, and a read
// takes it from there.
TEST_F(SettingsFiles, AFullDiskKeepsTheLastSaveWhereTheNextStartReadsIt) {
    const std::string header = "; Launcher settings for this recompiled game\n";
    for (bool settings_ini_there : {true, false}) {
        SCOPED_TRACE(settings_ini_there ? "settings.ini there" : "no settings.ini");
        test_system::SmallFilesystem disk(place.app(), 64 << 10);
        if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
        fs::remove(place.launcher_ini());
        if (settings_ini_there) TempFolder::write_to(place.settings_ini(), header + "scale=2\n");
        ASSERT_TRUE(fill_disk(place.app()));
        settings.scale = 5;
        const std::optional<SettingsSaveFailure> failure = write_launcher_settings(kDescriptor, settings);
        LaunchSettings next = default_settings();
        read_launcher_settings(kDescriptor, CommandLineFacts{}, next);
        if (settings_ini_there) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->file, place.settings_ini());
            EXPECT_EQ(failure->reason, "No space left on device");
            EXPECT_EQ(read_file(place.settings_ini()), header + "scale=2\n");
            EXPECT_FALSE(fs::exists(place.launcher_ini()));
            EXPECT_EQ(next.scale, 2u);
        } else {
            EXPECT_FALSE(failure) << failure->reason;
            EXPECT_FALSE(fs::exists(place.settings_ini()));
            EXPECT_NE(read_file(place.launcher_ini()).find("\nscale=5\n"), std::string::npos);
            EXPECT_EQ(next.scale, 5u);
        }
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(place.app())) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        const std::vector<fs::path> kept =
            settings_ini_there ? std::vector<fs::path>{"filler", "settings.ini"} : std::vector<fs::path>{"filler"};
        EXPECT_EQ(left, kept);
    }
}

// Start game on a full disk: the first time the launcher stays, saying at
// its foot that the settings weren't saved; Start game again goes on
// without them.
TEST_F(SettingsFiles, StartGameOnAFullDiskSaysSoOnThePageFirst) {
    test_system::SmallFilesystem disk(place.app(), 64 << 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    TempFolder::write_to(place.settings_ini(), "; Launcher settings for this recompiled game\nscale=2\n");
    ASSERT_TRUE(fill_disk(place.app()));
    LauncherLoop loop = start_launcher_loop(kDescriptor, default_settings(place.game("game", true, false).string()));
    ASSERT_TRUE(loop.status.can_start) << loop.status.text;
    loop.settings.scale = 5;
    apply_action(loop, LauncherAction::Start);
    ASSERT_TRUE(loop.start_requested);
    save_settings_at_start(loop);
    EXPECT_FALSE(loop.start_requested);
    EXPECT_TRUE(loop.keep_running);
    EXPECT_EQ(loop.warning, (DuplicateWarning{"Couldn't save: No space left on device", "Start game again to play anyway"}));
    EXPECT_TRUE(loop.status.can_start);

    apply_action(loop, LauncherAction::Start);
    save_settings_at_start(loop);
    EXPECT_TRUE(loop.start_requested);
    EXPECT_FALSE(loop.keep_running);
    EXPECT_EQ(read_file(place.settings_ini()), "; Launcher settings for this recompiled game\nscale=2\n");
}

}  // namespace

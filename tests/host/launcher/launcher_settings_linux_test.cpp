// The launcher's settings file beside a program in a folder the user may not
// write: Linux's folder permissions (as root, the writing child drops to an
// unprivileged user so that they hold).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "launcher_fixture.h"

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

TEST_F(SettingsFiles, AWriteIntoAReadOnlyFolderLeavesTheOldFileWhole) {
    const std::string old = "; Launcher settings for this recompiled game\nscale=2\n";
    TempFolder::write_to(place.settings_ini(), old);
    fs::permissions(place.temp.path(), fs::perms::all);
    fs::permissions(place.temp / "data", fs::perms::all);
    fs::permissions(place.app(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(place.settings_ini(), fs::perms::all);  // the file could be changed in place
    settings.scale = 6;
    EXPECT_EQ(in_unprivileged_child([&] {
                  write_launcher_settings(kDescriptor, settings);
                  return 0;
              }),
              0);
    fs::permissions(place.app(), fs::perms::owner_all);
    EXPECT_EQ(read_file(place.settings_ini()), old);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(place.app())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"settings.ini"});
    EXPECT_TRUE(read_file(place.launcher_ini()).find("\nscale=6\n") != std::string::npos);
}

}  // namespace

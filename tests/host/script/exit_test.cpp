// Whole scripted runs in a child process whose standard output is a pipe:
// the exit code and every line must arrive, a failed check included.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "script_fixture.h"

extern char** environ;

namespace {

struct ChildRun {
    int exit_code = -1;
    std::string output;
};

// Runs the child with the script in its environment, reading its standard
// output through a pipe to the end.
ChildRun run_child(std::string_view script, const std::string& out_dir) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (!v.starts_with("RECOMP_SCRIPT=") && !v.starts_with("RECOMP_OUT=")) env_text.emplace_back(v);
    }
    env_text.push_back("RECOMP_SCRIPT=" + std::string(script));
    env_text.push_back("RECOMP_OUT=" + out_dir);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    char path[] = SCRIPT_CHILD;
    char* argv[] = {path, nullptr};

    pid_t pid;
    int spawned = posix_spawn(&pid, path, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    ChildRun run;
    if (spawned != 0) {
        close(pipe_fds[0]);
        ADD_FAILURE() << "couldn't start " << path;
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

struct RunCase {
    std::string_view script;
    int exit_code;
    std::string_view output;  // after the child's own first line
};

TEST(ScriptExit, ChecksAndQuitsEndTheRunWithTheirCodeThroughAPipe) {
    const auto folder = fresh_folder();
    const RunCase cases[] = {
        {"wait:0.02 expect:2000,1234 quit", 0, "expect 2000 = 0x1234: ok\nthe script ended the run\n"},
        {"expect:2000,99 quit", 3, "expect failed: 2000 holds 0x1234, not 0x99\n"},
        {"peek:2000 menu-quit peek:2000", 0, "peek 2000 = 0x1234\nthe player quit from the menu\n"},
        {"changed:start quit", 3, "expect failed: only 0.0% of the screen changed from start, not 20%\n"},
        {"shot:title bright:0,0,640,480,0 quit", 0,
         "no frame yet for title\nbright 0,0,640,480,0 measured 0.0: ok\nthe script ended the run\n"},
        {"bright:0,0,640,480,1 quit", 3, "expect failed: bright 0,0,640,480,1 measured 0.0\n"},
        {"blended quit", 3, "expect failed: the last frame blended 0 pixels of 2D, not 1\n"},
        {"noisy:intro", 3, "expect failed: no shot intro* shows static (most 0%)\n"},
        {"copied Quit quit", 0, "copied 0 pixels: ok\nunknown script step: Quit\nthe script ended the run\n"},
        {"expect:0x2000,1234", 3,
         "script step expect:0x2000,1234: \"0x2000\" isn't a hexadecimal number of 32 bits (written without 0x), so 0 "
         "is used\nexpect failed: 0 holds 0x0, not 0x1234\n"},
    };
    for (const auto& [script, exit_code, output] : cases) {
        ChildRun run = run_child(script, folder.string());
        EXPECT_EQ(run.exit_code, exit_code) << script;
        EXPECT_EQ(run.output, "the game runs\n" + std::string(output)) << script;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
}

TEST(ScriptExit, StepsWaitWhileTheGameRuns) {
    // The first frame runs before the first steps; after a wait of 0.3 s the
    // game has run for more than 256 ms.
    ChildRun run = run_child("expect:2004,1 wait:0.3 expect:2008,0,ffffff00 quit", ".");
    EXPECT_EQ(run.exit_code, 3) << run.output;
    EXPECT_TRUE(run.output.starts_with("the game runs\nexpect 2004 = 0x1: ok\nexpect failed: 2008 holds 0x"))
        << run.output;
}

}  // namespace

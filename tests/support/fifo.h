// Named pipes where the runtime expects files, and a way to call what would
// wait on one for ever so that the wait fails the test instead of hanging it.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

// A FIFO at the path (its folders made first).
inline std::filesystem::path make_fifo(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    if (mkfifo(p.c_str(), 0644) != 0) std::abort();
    return p;
}

// What a call in a child process came to: its exit code, or "hung" when it
// didn't end within the seconds given (it is then killed by an alarm).
struct ChildEnd {
    bool hung = false;
    int exit_code = -1;
};

inline ChildEnd run_in_child(unsigned seconds, const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return {WTERMSIG(status) == SIGALRM, 128 + WTERMSIG(status)};
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

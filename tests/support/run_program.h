// Runs a program as a child process in a folder of its own, with the given
// arguments and environment variables, and gives its exit code and what it
// printed.  Every RECOMP_ variable of the test's own environment is removed
// first, so only what the test sets reaches the program, and so is every
// variable named in `unset` (DISPLAY, for a run without a display).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

struct ProgramRun {
    int exit_code = -1;  // 128 + the signal for a program killed by one
    std::string out, err;
};

// Starts the program as run_program does, its output going to .stdout and
// .stderr in the folder; gives its process id.
inline pid_t start_program(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const std::filesystem::path& folder,
                           const std::vector<std::string>& unset = {}) {
    const std::filesystem::path out_file = folder / ".stdout", err_file = folder / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> names;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).starts_with("RECOMP_")) names.emplace_back(*e, std::strchr(*e, '=') - *e);
        for (const std::string& n : names) unsetenv(n.c_str());
        for (const std::string& n : unset) unsetenv(n.c_str());
        for (const auto& [k, v] : environment) setenv(k.c_str(), v.c_str(), 1);
        if (chdir(folder.c_str()) != 0) _exit(126);
        if (!freopen(out_file.c_str(), "w", stdout) || !freopen(err_file.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& environment,
                              const std::filesystem::path& folder, const std::vector<std::string>& unset = {}) {
    const std::filesystem::path out_file = folder / ".stdout", err_file = folder / ".stderr";
    pid_t pid = start_program(program, arguments, environment, folder, unset);
    ProgramRun run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    run.out = slurp(out_file);
    run.err = slurp(err_file);
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    return run;
}

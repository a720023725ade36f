#include "support/test_system.h"

#include <setjmp.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

extern char** environ;

namespace test_system {

std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void unset_env(const char* name) { unsetenv(name); }

std::vector<std::string> env_names() {
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e)
        if (const char* equals = std::strchr(*e, '=')) names.emplace_back(*e, equals - *e);
    return names;
}

int process_id() { return int(getpid()); }

// A fork-style death test's child keeps what its parent computed before the
// fork; the ids it computes itself would be its own.
int test_process_id() {
    static const int id = process_id();
    return id;
}

std::filesystem::path new_temp_folder(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

Child start_program(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return child;
}

bool under_wine() { return false; }

Child start_x_tool(const std::vector<std::string>& args) { return start_program(args); }

int finish_program(Child child) {
    if (child <= 0) return -1;
    int status = 0;
    waitpid(pid_t(child), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child start_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, const std::filesystem::path& folder,
                    const std::vector<std::string>& unset) {
    const std::filesystem::path out_file = folder / ".stdout", err_file = folder / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& n : env_names())
            if (n.starts_with("RECOMP_")) unsetenv(n.c_str());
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

void kill_program(Child child) {
    if (child > 0) kill(pid_t(child), SIGKILL);
}

int wait_for(Child child) {
    int status = 0;
    if (child <= 0 || waitpid(pid_t(child), &status, 0) != pid_t(child)) return -1;
    return status;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

std::optional<int> wait_for(Child child, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid_t(child), &status, WNOHANG);
        if (ended == pid_t(child)) return status;
        if (ended != 0 || std::chrono::steady_clock::now() > until) return std::nullopt;
        usleep(5000);
    }
}

std::vector<std::string> stop_requests() { return {"SIGINT", "SIGTERM"}; }

bool request_stop(Child child, const std::string& request, const std::string&) {
    const int signal = request == "SIGINT" ? SIGINT : request == "SIGTERM" ? SIGTERM : 0;
    return signal != 0 && child > 0 && kill(pid_t(child), signal) == 0;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, const std::filesystem::path& folder,
                       const std::vector<std::string>& unset, int* closed_windows) {
    const std::filesystem::path out_file = folder / ".stdout", err_file = folder / ".stderr";
    if (closed_windows != nullptr) *closed_windows = 0;
    ProgramRun run;
    run.exit_code = exit_code_of(wait_for(start_program(program, arguments, environment, folder, unset)));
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

ProgramRun run_through_pipe(const std::string& program, const std::map<std::string, std::string>& environment) {
    ProgramRun run;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        const std::string name(v.substr(0, v.find('=')));
        if (!environment.contains(name)) entries.emplace_back(v);
    }
    for (const auto& [k, v] : environment) entries.push_back(k + "=" + v);
    std::vector<char*> env;
    for (auto& e : entries) env.push_back(e.data());
    env.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, std::size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

ProgramRun run_command(const std::string& command) {
    ProgramRun run;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return run;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, p)) run.out.append(buffer, n);
    const int status = pclose(p);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string command_output(const std::string& command) { return run_command(command).out; }

bool page_backed(const void* address) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~uintptr_t(page - 1));
    unsigned char in = 0;
    return mincore(start, page, &in) == 0 && (in & 1);
}

void limit_memory_growth(uint64_t bytes) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + bytes;
    limit.rlim_max = RLIM_INFINITY;
    setrlimit(RLIMIT_AS, &limit);
}

const char* null_device() { return "/dev/null"; }

bool a_start_can_lack_a_display() { return true; }

bool windows_show_without_display() { return false; }

FirstLibraryPlace first_library_place(const std::string& program, const std::filesystem::path& folder,
                                      std::map<std::string, std::string>& environment) {
    const std::filesystem::path libraries = folder / "lib";
    std::filesystem::create_directories(libraries);
    environment["LD_LIBRARY_PATH"] = libraries.string();
    return {program, libraries};
}

std::string not_text() { return "\xff\xfe"; }

bool make_sparse_file(const std::filesystem::path& path, uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, off_t(size)) == 0;
    return ::close(fd) == 0 && sized;
}

std::string overlong_name_error() { return std::make_error_code(std::errc::filename_too_long).message(); }

std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// A joined thread may still be listed for a moment: join returns when the
// thread has cleared its id, a little before the kernel drops it from the
// list.
std::size_t thread_count_baseline() {
    pid_t tid = 0;
    std::thread([&] { tid = gettid(); }).join();
    const std::string entry = "/proc/self/task/" + std::to_string(tid);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(entry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread_count();
}

void take_away_address_space() {
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = 1ull << 31;
    setrlimit(RLIMIT_AS, &limit);
}

std::filesystem::path make_fifo(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    if (mkfifo(p.c_str(), 0644) != 0) std::abort();
    return p;
}

namespace {
std::string tmpfs_options(uint64_t bytes, uint64_t files) {
    std::string options = "size=" + std::to_string(bytes);
    if (files != 0) options += ",nr_inodes=" + std::to_string(files);
    return options;
}
}  // namespace

SmallFilesystem::SmallFilesystem(const std::filesystem::path& folder, uint64_t bytes, uint64_t files,
                                 bool read_only)
    : folder_(folder), bytes_(bytes), files_(files) {
    std::filesystem::create_directories(folder_);
    unsigned long flags = MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    if (mount("recomp-test", folder_.c_str(), "tmpfs", flags, tmpfs_options(bytes, files).c_str()) != 0) {
        why_not_ = std::string("can't mount a small file system here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFilesystem::~SmallFilesystem() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallFilesystem::set_read_only(bool read_only) {
    if (!mounted_) return false;
    unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    return mount("recomp-test", folder_.c_str(), "tmpfs", flags, tmpfs_options(bytes_, files_).c_str()) == 0;
}

ChildEnd run_in_child(unsigned seconds, const std::function<int()>& body) {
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

std::tm utc_time(int64_t seconds) {
    const std::time_t t = seconds;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

namespace {
sigjmp_buf divide_error_jump;

void on_divide_error(int) { siglongjmp(divide_error_jump, 1); }
}  // namespace

bool raises_divide_error(void (*run)(void*), void* argument) {
    struct sigaction catcher {}, previous {};
    catcher.sa_handler = on_divide_error;
    sigemptyset(&catcher.sa_mask);
    sigaction(SIGFPE, &catcher, &previous);
    volatile bool faulted = false;
    if (sigsetjmp(divide_error_jump, 1) == 0) run(argument);
    else faulted = true;
    sigaction(SIGFPE, &previous, nullptr);
    return faulted;
}

HeldFile::HeldFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        fd = -1;
    }
    handle_ = fd;
}

HeldFile::~HeldFile() {
    if (handle_ != -1) ::close(int(handle_));
}

UndeletableFile::UndeletableFile(const std::filesystem::path& file) : file_(file) {
    works_ = geteuid() != 0 && chmod(file.parent_path().c_str(), 0500) == 0;
}

UndeletableFile::~UndeletableFile() {
    if (works_) chmod(file_.parent_path().c_str(), 0700);
}

void end_abruptly() {
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

bool ended_abruptly(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

}  // namespace test_system

// What tests need of the operating system, the same on Linux and Windows:
// the environment, temporary folders, child programs and an abrupt end.
// Implemented per system in test_system_linux.cpp and test_system_windows.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_system {

// The environment, as UTF-8 text.
std::optional<std::string> get_env(const char* name);
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);
// The names of the variables set now.
std::vector<std::string> env_names();

int process_id();
// The id of the process that runs the test, the same in a death test's
// child: on Windows the child is the test program started anew, and this is
// its parent's id there; on Linux the child is a fork, and this is its own.
int test_process_id();
// A new, empty folder below the system's temporary folder, its name the
// prefix and six more characters.  Aborts the test program when it can't.
std::filesystem::path new_temp_folder(std::string_view prefix);

// A program started and not yet waited for; -1 when it didn't start.
using Child = std::intptr_t;
// Starts the program args[0] (looked for on PATH) with the arguments.
Child start_program(const std::vector<std::string>& args);
// Waits for it: its exit code, -1 when it didn't run or didn't exit.
int finish_program(Child child);

// Whether this is a Windows program running under Wine (never on Linux).
bool under_wine();

// Starts a tool of the X server that shows the windows (xdotool, xwd:
// looked for on PATH) with the arguments; finish_program waits for it.  On
// Linux that is start_program.  Under Wine the tool is a Linux program, which
// Wine starts as a process it doesn't wait for: it runs from a script that
// leaves its exit code in a file, and an argument that is a Windows path is
// given as Wine's Linux path.
Child start_x_tool(const std::vector<std::string>& args);

struct ProgramRun {
    int exit_code = -1;  // on Linux 128 + the signal for a program killed by one
    std::string out, err;
};
// Starts the program in the folder with the arguments and, on top of this
// process's environment without its RECOMP_ variables and those named in
// `unset`, the variables given; its output goes to .stdout and .stderr in
// the folder.
Child start_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, const std::filesystem::path& folder,
                    const std::vector<std::string>& unset = {});
// Ends a started program at once, as the system's kill does.
void kill_program(Child child);
// Waits for a started program: its status, which ended_abruptly and
// exit_code_of read.
int wait_for(Child child);
// Waits for a started program for at most that long: its status, as
// wait_for gives it, or none while it still runs.
std::optional<int> wait_for(Child child, std::chrono::milliseconds limit);
// The exit code a status stands for (on Linux 128 + the signal for a program
// killed by one).
int exit_code_of(int status);
// The requests to stop that a test can send a started program here, by the
// names the program gives them: SIGINT and SIGTERM on Linux; under Wine
// "Ctrl-C" alone (Wine hands a SIGINT to the process of a program to it as
// Ctrl-C, and ends it on a SIGTERM without a word to it); none on Windows
// itself, whose console events reach only the programs of one console.
std::vector<std::string> stop_requests();
// Sends the started program one of them; `mark` is text that only that
// program's command line holds, by which Wine's process for it is found.
// False when it couldn't be sent.
bool request_stop(Child child, const std::string& request, const std::string& mark);
// Runs the program as start_program starts it, waits for it and gives its
// exit code and what it printed.  Given `closed_windows`, each window the
// program shows meanwhile is closed as its user would close it (a message
// box that waits for a click) and counted there; on Linux, where the tests'
// runs that mean to have no display have none, none is looked for.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, const std::filesystem::path& folder,
                       const std::vector<std::string>& unset = {}, int* closed_windows = nullptr);

// Runs the program with its standard output a pipe, read to the end, and the
// variables given replacing those of this process's environment; gives its
// exit code and output, its lines ending in LF on every system (err stays
// empty).
ProgramRun run_through_pipe(const std::string& program, const std::map<std::string, std::string>& environment);

// What a command run by the system's shell printed on standard output.
std::string command_output(const std::string& command);
// The same, with the command's exit code (-1 when it didn't exit).
ProgramRun run_command(const std::string& command);

// Whether the host page that holds the address is backed by memory now:
// resident (Linux) or committed (Windows).
bool page_backed(const void* address);

// Lets this process grow by no more than `bytes` of memory from now on: its
// address space limited (Linux), or its committed memory (Windows, by a job).
void limit_memory_growth(uint64_t bytes);
// The file that swallows what is written to it ("/dev/null", "NUL").
const char* null_device();
// Whether a program started without DISPLAY (and its kin) has no display to
// open a window on: on Linux; a Windows program always has its desktop
// (under Wine, the one of the session it starts in).
bool a_start_can_lack_a_display();
// Whether a program started here without DISPLAY still shows its windows on
// a desktop: on Windows (under Wine only while Wine has an X display); never
// on Linux.
bool windows_show_without_display();

// The place a program loads a library by name from before any other, where
// a test puts a file of the library's name: beside the program on Windows
// (so the program is copied into `folder`, and the copy is what to start),
// on Linux a folder below `folder` that LD_LIBRARY_PATH, set in
// `environment`, names.
struct FirstLibraryPlace {
    std::string program;
    std::filesystem::path folder;
};
FirstLibraryPlace first_library_place(const std::string& program, const std::filesystem::path& folder,
                                      std::map<std::string, std::string>& environment);

// The threads this process has, as the system lists them.
std::size_t thread_count();
// The count to compare later counts with, once a thread started and joined
// here has left the system's list: helpers that start along with a
// process's first thread (the thread sanitizer's own) are counted in it.
std::size_t thread_count_baseline();

// Leaves this process too little address space for the guest memory's 4 GiB
// reservation: a limit on it (Linux), or the rest taken by reservations of
// its own (Windows).  Under Wine the limit comes from outside (wine-run's
// RECOMP_WINE_ADDRESS_SPACE), since each page a program reserves costs Wine
// a byte of its own memory.
void take_away_address_space();

// Bytes that this system can't hand a program as text, in an argument or
// the environment: invalid UTF-8 on Linux; on Windows, whose arguments and
// environment are UTF-16, a lone surrogate, written as its three WTF-8
// bytes, which start_program, run_program and set_env hand over as that
// unit.
std::string not_text();

// A file of that many bytes that takes no room on the disc: sparse (the C++
// library's resize_file stops at 2 GiB with MinGW, and NTFS would take room
// for the whole length of a file not marked sparse).  False when it can't.
bool make_sparse_file(const std::filesystem::path& path, uint64_t size);

// What the C++ library says of a path whose last name is longer than the
// system takes ("File name too long" on Linux; on Windows, where such a path
// is past MAX_PATH, the system finds no such path: "No such file or
// directory").
std::string overlong_name_error();

// The calendar date and time of a moment in seconds since 1970 (UTC), as
// the system's own calendar gives it (gmtime_r on Linux; on Windows
// FileTimeToSystemTime, which unlike the C library's reaches the year 9999).
std::tm utc_time(int64_t seconds);

// Runs run(argument) and says whether the processor raised its divide error
// in it (a division by zero, or a quotient too large), in which case run
// ends at that instruction.  The instruction must be a DIV or IDIV of a
// register, in an asm statement of its own.
bool raises_divide_error(void (*run)(void*), void* argument);

// A FIFO at the path (its folders made first).  Only Linux has them in
// folders; on Windows this aborts the test program.
std::filesystem::path make_fifo(const std::filesystem::path& p);

// A small file system of its own mounted on an empty folder (a tmpfs of
// that many bytes and files, read-only when asked), unmounted when the
// object goes: the real road for a full disk, a disk out of inodes or a
// read-only mount.  Needs Linux and the right to mount (root); `mounted()`
// says whether it is there and `why_not()` why it isn't.
class SmallFilesystem {
public:
    SmallFilesystem(const std::filesystem::path& folder, uint64_t bytes, uint64_t files = 0,
                    bool read_only = false);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    // Makes a mounted one read-only (or writable again) in place.
    bool set_read_only(bool read_only);

private:
    std::filesystem::path folder_;
    uint64_t bytes_ = 0, files_ = 0;
    bool mounted_ = false;
    std::string why_not_;
};

// What a call in a child process came to: its exit code, or "hung" when it
// didn't end within the seconds given.
struct ChildEnd {
    bool hung = false;
    int exit_code = -1;
};
// Runs the body in a child process (on Linux; on Windows on a thread of its
// own, whose hang the test then outlives) and gives how it ended.
ChildEnd run_in_child(unsigned seconds, const std::function<int()>& body);

// Ends the process abruptly (end_abruptly) when it still runs after that many
// seconds: a watchdog for a child that could wait forever.
void end_after(int seconds);

// A file held open the way a running rewrite holds its temporary (a lock on
// Linux, a handle shared for nothing but deletion on Windows), for as long
// as the object lives.
class HeldFile {
public:
    explicit HeldFile(const std::filesystem::path& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;
};

// Keeps the file from being removed while the object lives, where this
// system has a way the test's user can't override: on Linux its folder made
// read-only (which doesn't stop root), on Windows the file held open
// without sharing its deletion.
class UndeletableFile {
public:
    explicit UndeletableFile(const std::filesystem::path& file);
    ~UndeletableFile();
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    // Whether removing it fails now.
    bool works() const { return works_; }

private:
    std::filesystem::path file_;
    std::intptr_t handle_ = -1;
    bool works_ = false;
};

// Ends this process at once, as the system's kill would: no handler, no
// flush, no destructor runs.
[[noreturn]] void end_abruptly();
// Whether a child's status (as a death test sees it) is such an end.
bool ended_abruptly(int status);

}  // namespace test_system

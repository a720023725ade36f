#include "support/test_system.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <system_error>
#include <mutex>
#include <optional>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "sys/environment.h"
#include "sys/windows_text.h"

namespace test_system {
namespace {

// The exit code of a process that ended abruptly (TerminateProcess has no
// signal to give): 128 + 9, as a shell reports a SIGKILL.
constexpr UINT kAbruptEnd = 137;

// One argument as the C library's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        out += argument[i];
    }
    return out + L"\"";
}

std::wstring command_line(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line = quoted(wide_from_utf8(program));
    for (const std::string& a : arguments) line += L" " + quoted(wide_from_wtf8(a));
    return line;
}

// This process's variables as "NAME=value" entries.
std::vector<std::wstring> environment_entries() {
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; p && *p; p += wcslen(p) + 1) entries.emplace_back(p);
    if (block) FreeEnvironmentStringsW(block);
    return entries;
}

HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// The runtime's own reading and setting (sys/environment): the process's
// environment block, which keeps empty values, and the C library's copy.
std::optional<std::string> get_env(const char* name) { return env_text(name); }

// As env_set does, but a lone surrogate's bytes become that unit (not_text).
void set_env(const char* name, const std::string& value) {
    const std::wstring wide_name = wide_from_utf8(name), wide_value = wide_from_wtf8(value);
    _wputenv_s(wide_name.c_str(), wide_value.c_str());
    SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

void unset_env(const char* name) {
    _wputenv_s(wide_from_utf8(name).c_str(), L"");
    SetEnvironmentVariableW(wide_from_utf8(name).c_str(), nullptr);
}

std::vector<std::string> env_names() {
    std::vector<std::string> names;
    for (const std::wstring& entry : environment_entries()) {
        const std::size_t equals = entry.find(L'=', 1);  // "=C:=C:\\..." entries name drives
        if (equals != std::wstring::npos && entry[0] != L'=') names.push_back(utf8_from_wide(entry.substr(0, equals)));
    }
    return names;
}

int process_id() { return int(GetCurrentProcessId()); }

int test_process_id() {
    const int self = process_id();
    if (std::wcsstr(GetCommandLineW(), L"--gtest_internal_run_death_test") == nullptr) return self;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return self;
    int parent = self;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (int(entry.th32ProcessID) == self) parent = int(entry.th32ParentProcessID);
    CloseHandle(snapshot);
    return parent;
}

std::filesystem::path new_temp_folder(std::string_view prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        name += '-';
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    std::abort();
}

Child start_program(const std::vector<std::string>& args) {
    if (args.empty()) return -1;
    std::wstring line = command_line(args[0], {args.begin() + 1, args.end()});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    return reinterpret_cast<Child>(process.hProcess);
}

int finish_program(Child child) {
    if (child == -1 || child == 0) return -1;
    HANDLE process = reinterpret_cast<HANDLE>(child);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    // A tool started under Wine is waited for by a thread (start_x_tool).
    const bool known = GetExitCodeProcess(process, &code) || GetExitCodeThread(process, &code);
    CloseHandle(process);
    return known ? int(code) : -1;
}

Child start_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, const std::filesystem::path& folder,
                    const std::vector<std::string>& unset) {
    // The block: this environment without RECOMP_ variables and those named
    // in `unset`, then the given ones; sorted by name, as Windows keeps it.
    std::map<std::wstring, std::wstring> variables;
    for (const std::wstring& entry : environment_entries()) {
        const std::size_t equals = entry.find(L'=', 1);
        if (equals == std::wstring::npos || entry.starts_with(L"RECOMP_")) continue;
        variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const std::string& n : unset) variables.erase(wide_from_utf8(n));
    for (const auto& [k, v] : environment) variables[wide_from_utf8(k)] = wide_from_wtf8(v);
    std::wstring block;
    for (const auto& [k, v] : variables) block += k + L"=" + v + L'\0';
    block += L'\0';

    HANDLE out = inheritable_file(folder / ".stdout", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable_file(folder / ".stderr", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE in = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line(program, arguments);
    const bool started = CreateProcessW(wide_from_utf8(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, block.data(), folder.c_str(), &startup, &process);
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    if (!started) return -1;
    CloseHandle(process.hThread);
    return reinterpret_cast<Child>(process.hProcess);
}

void kill_program(Child child) {
    if (child != -1 && child != 0) TerminateProcess(reinterpret_cast<HANDLE>(child), kAbruptEnd);
}

std::size_t thread_count() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = GetCurrentProcessId();
    std::size_t n = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++n;
    CloseHandle(snapshot);
    return n;
}

// A joined thread has ended: the system lists it no more.
std::size_t thread_count_baseline() {
    std::thread([] {}).join();
    return thread_count();
}

int wait_for(Child child) { return finish_program(child); }

int exit_code_of(int status) { return status; }

std::optional<int> wait_for(Child child, std::chrono::milliseconds limit) {
    if (child == -1 || child == 0) return std::nullopt;
    if (WaitForSingleObject(reinterpret_cast<HANDLE>(child), DWORD(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    return finish_program(child);
}

std::vector<std::string> stop_requests() {
    if (under_wine()) return {"Ctrl-C"};
    return {};
}

bool request_stop(Child, const std::string& request, const std::string& mark) {
    if (!under_wine() || request != "Ctrl-C" || mark.empty()) return false;
    // The Linux process Wine runs the program in, found by its command
    // line; the pattern's first character in brackets, so that the pattern
    // doesn't find the command that holds it.
    const std::string pattern = "[" + mark.substr(0, 1) + "]" + mark.substr(1);
    return finish_program(start_x_tool({"pkill", "-INT", "-f", pattern})) == 0;
}

namespace {
// Waits for a started program as wait_for does, meanwhile closing each
// window it shows, as its user would; `closed` counts them.
int wait_closing_windows(Child child, int& closed) {
    struct Search {
        DWORD process;
        std::set<HWND> seen;
    } search{GetProcessId(reinterpret_cast<HANDLE>(child)), {}};
    while (WaitForSingleObject(reinterpret_cast<HANDLE>(child), 50) == WAIT_TIMEOUT) {
        EnumWindows(
            [](HWND window, LPARAM p) -> BOOL {
                Search& s = *reinterpret_cast<Search*>(p);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner == s.process && IsWindowVisible(window)) {
                    s.seen.insert(window);
                    PostMessageW(window, WM_CLOSE, 0, 0);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
    }
    closed = int(search.seen.size());
    return wait_for(child);
}
}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, const std::filesystem::path& folder,
                       const std::vector<std::string>& unset, int* closed_windows) {
    ProgramRun run;
    const Child child = start_program(program, arguments, environment, folder, unset);
    if (closed_windows != nullptr) *closed_windows = 0;
    if (child == -1) run.exit_code = 127;
    else run.exit_code = closed_windows != nullptr ? wait_closing_windows(child, *closed_windows) : wait_for(child);
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    run.out = slurp(folder / ".stdout");
    run.err = slurp(folder / ".stderr");
    std::filesystem::remove(folder / ".stdout");
    std::filesystem::remove(folder / ".stderr");
    return run;
}

ProgramRun run_through_pipe(const std::string& program, const std::map<std::string, std::string>& environment) {
    ProgramRun run;
    std::map<std::wstring, std::wstring> variables;
    for (const std::wstring& entry : environment_entries()) {
        const std::size_t equals = entry.find(L'=', 1);
        if (equals != std::wstring::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [k, v] : environment) variables[wide_from_utf8(k)] = wide_from_wtf8(v);
    std::wstring block;
    for (const auto& [k, v] : variables) block += k + L"=" + v + L'\0';
    block += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring line = command_line(program, {});
    const bool started = CreateProcessW(wide_from_utf8(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process);
    CloseHandle(write_end);
    if (started) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) run.out.append(buffer, n);
        // The C runtime's text-mode standard output ends each line with CR
        // LF on Windows: the lines are given as they read on Linux.
        std::string lines;
        for (std::size_t i = 0; i < run.out.size(); ++i)
            if (run.out[i] != '\r' || i + 1 == run.out.size() || run.out[i + 1] != '\n') lines += run.out[i];
        run.out = std::move(lines);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) run.exit_code = int(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return run;
}

namespace {

// Under Wine the tests' commands are the build machine's: its shell and its
// tools (sox, oggenc, xorriso, objdump, python3, the LE writer) are Linux
// programs, which Windows' command interpreter can't start.  Wine starts a
// Linux program given to CreateProcess, but as a process of its own that it
// neither waits for nor connects to pipes, so the command runs from a
// script that leaves its output and exit code in files, waited for here.
// Windows' paths in the command (a temporary folder on C:) become the Linux
// paths Wine gives them.  On Windows itself there are no such tools.
using UnixName = char*(__cdecl*)(const wchar_t*);
UnixName wine_unix_name() {
    static const UnixName name = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) return UnixName(nullptr);
        return reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    }();
    return name;
}

std::string unix_path(UnixName name, const std::wstring& windows) {
    char* unix = name(windows.c_str());
    if (unix == nullptr) return utf8_from_wide(windows);
    std::string out(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Every "X:\..." in the command, up to a quote, a blank or the end, as the
// Linux path Wine maps it to.
std::string with_unix_paths(UnixName name, const std::string& command) {
    std::string out;
    for (std::size_t i = 0; i < command.size();) {
        const bool drive = i + 2 < command.size() && std::isalpha(static_cast<unsigned char>(command[i])) &&
                           command[i + 1] == ':' && command[i + 2] == '\\' &&
                           (i == 0 || std::strchr(" '\"=", command[i - 1]) != nullptr);
        if (!drive) {
            out += command[i++];
            continue;
        }
        std::size_t end = command.find_first_of(" '\"\n", i);
        if (end == std::string::npos) end = command.size();
        out += unix_path(name, wide_from_utf8(command.substr(i, end - i)));
        i = end;
    }
    return out;
}

// Starts the command from its script; the script's folder, empty when Wine
// didn't start it.
std::filesystem::path start_unix_command(UnixName name, const std::string& command) {
    const std::filesystem::path folder = new_temp_folder("recomp-command");
    const std::string unix_folder = unix_path(name, folder.wstring());
    {
        std::ofstream script(folder / "command.sh", std::ios::binary);
        script << "(\n" << with_unix_paths(name, command) << "\n) >'" << unix_folder << "/out' </dev/null\n"
               << "echo $? >'" << unix_folder << "/status.part' && mv '" << unix_folder << "/status.part' '"
               << unix_folder << "/status'\n";
    }
    std::wstring line = L"/bin/sh " + quoted(wide_from_utf8(unix_folder + "/command.sh"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return {};
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return folder;
}

// Waits for a started command to leave its exit code; its output, and the
// folder removed.
ProgramRun finish_unix_command(const std::filesystem::path& folder) {
    ProgramRun run;
    if (folder.empty()) return run;
    // The tools' own time limits are the tests' (ctest's timeout ends a
    // test that waits here for ever).
    while (!std::filesystem::exists(folder / "status")) Sleep(5);
    {
        std::ifstream status(folder / "status");
        status >> run.exit_code;
        std::ifstream out(folder / "out", std::ios::binary);
        run.out.assign(std::istreambuf_iterator<char>(out), {});
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return run;
}

ProgramRun run_unix_command(UnixName name, const std::string& command) {
    return finish_unix_command(start_unix_command(name, command));
}

// One argument for the shell: quoted, a Windows path as Wine's Linux one.
std::string shell_word(UnixName name, const std::string& argument) {
    std::string out = "'";
    for (const char ch : with_unix_paths(name, argument)) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// A thread that waits for a command started from its script: its exit code
// is the command's, so that finish_program waits for it as for a process.
DWORD WINAPI wait_for_unix_command(void* folder) {
    const std::unique_ptr<std::filesystem::path> owned(static_cast<std::filesystem::path*>(folder));
    return DWORD(finish_unix_command(*owned).exit_code);
}

}  // namespace

ProgramRun run_command(const std::string& command) {
    if (UnixName name = wine_unix_name()) return run_unix_command(name, command);
    ProgramRun run;
    FILE* p = _wpopen(wide_from_utf8(command).c_str(), L"rb");
    if (p == nullptr) return run;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, p)) run.out.append(buffer, n);
    run.exit_code = _pclose(p);
    return run;
}

std::string command_output(const std::string& command) { return run_command(command).out; }

bool under_wine() { return wine_unix_name() != nullptr; }

Child start_x_tool(const std::vector<std::string>& args) {
    const UnixName name = wine_unix_name();
    if (name == nullptr || args.empty()) return start_program(args);
    std::string command = "exec";
    for (const std::string& a : args) command += " " + shell_word(name, a);
    auto folder = std::make_unique<std::filesystem::path>(start_unix_command(name, command));
    if (folder->empty()) return -1;
    HANDLE waiter = CreateThread(nullptr, 0, wait_for_unix_command, folder.get(), 0, nullptr);
    if (waiter == nullptr) return -1;
    folder.release();
    return reinterpret_cast<Child>(waiter);
}

bool page_backed(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT;
}

void limit_memory_growth(uint64_t bytes) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limit.ProcessMemoryLimit = counters.PrivateUsage + bytes;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit);
    AssignProcessToJobObject(job, GetCurrentProcess());
}

const char* null_device() { return "NUL"; }

bool a_start_can_lack_a_display() { return false; }

FirstLibraryPlace first_library_place(const std::string& program, const std::filesystem::path& folder,
                                      std::map<std::string, std::string>&) {
    const std::filesystem::path app = folder / "app";
    std::filesystem::create_directories(app);
    const std::filesystem::path copy = app / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy);
    return {copy.string(), app};
}

bool windows_show_without_display() {
    // Wine passes the Linux environment on: its DISPLAY is Wine's own X display.
    return !under_wine() || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0;
}

std::string not_text() { return "\xed\xa0\x80"; }  // U+D800 alone

bool make_sparse_file(const std::filesystem::path& path, uint64_t size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    // Wine's files are sparse on the Linux side whatever this answers.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(size);
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    return CloseHandle(file) && sized;
}

std::string overlong_name_error() { return std::make_error_code(std::errc::no_such_file_or_directory).message(); }

void take_away_address_space() {
    if (under_wine()) {
        if (std::getenv("RECOMP_WINE_ADDRESS_SPACE") == nullptr)
            std::fprintf(stderr, "under Wine the address space is limited by wine-run's RECOMP_WINE_ADDRESS_SPACE\n");
        return;
    }
    // Ever smaller pieces, until not even 4 GiB are left in one piece.
    for (uint64_t piece = 1ull << 46; piece >= (1ull << 32) / 2; piece /= 2)
        while (VirtualAlloc(nullptr, piece, MEM_RESERVE, PAGE_NOACCESS) != nullptr) {
        }
}

std::filesystem::path make_fifo(const std::filesystem::path& p) {
    std::fprintf(stderr, "Windows has no FIFO in a folder: %s\n", p.string().c_str());
    std::abort();
}

SmallFilesystem::SmallFilesystem(const std::filesystem::path& folder, uint64_t bytes, uint64_t files,
                                 bool read_only)
    : folder_(folder), bytes_(bytes), files_(files) {
    (void)read_only;
    why_not_ = "Windows mounts no small file system on a folder here";
}

SmallFilesystem::~SmallFilesystem() = default;

bool SmallFilesystem::set_read_only(bool) { return false; }

ChildEnd run_in_child(unsigned seconds, const std::function<int()>& body) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<int> code;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, body] {
        const int code = body();
        std::lock_guard lock(shared->mutex);
        shared->code = code;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, std::chrono::seconds(seconds), [&] { return shared->code.has_value(); }))
        return {true, -1};
    return {false, *shared->code};
}

std::tm utc_time(int64_t seconds) {
    // FILETIME counts 100 ns from 1601.
    const uint64_t units = uint64_t(seconds + 11644473600) * 10000000;
    const FILETIME file{DWORD(units), DWORD(units >> 32)};
    SYSTEMTIME time{};
    FileTimeToSystemTime(&file, &time);
    std::tm tm{};
    tm.tm_year = time.wYear - 1900;
    tm.tm_mon = time.wMonth - 1;
    tm.tm_mday = time.wDay;
    tm.tm_wday = time.wDayOfWeek;
    tm.tm_hour = time.wHour;
    tm.tm_min = time.wMinute;
    tm.tm_sec = time.wSecond;
    return tm;
}

namespace {
thread_local bool catching_divide_error = false, divide_error_raised = false;

// The division is skipped: its prefixes (0x66, REX), its opcode and the
// ModRM byte of a register operand.
LONG WINAPI skip_divide_error(EXCEPTION_POINTERS* e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    if (!catching_divide_error || (code != EXCEPTION_INT_DIVIDE_BY_ZERO && code != EXCEPTION_INT_OVERFLOW))
        return EXCEPTION_CONTINUE_SEARCH;
    const auto* at = reinterpret_cast<const uint8_t*>(e->ContextRecord->Rip);
    while (*at == 0x66 || (*at >= 0x40 && *at <= 0x4F)) ++at;
    e->ContextRecord->Rip = reinterpret_cast<DWORD64>(at + 2);
    divide_error_raised = true;
    return EXCEPTION_CONTINUE_EXECUTION;
}
}  // namespace

bool raises_divide_error(void (*run)(void*), void* argument) {
    static const PVOID handler = AddVectoredExceptionHandler(1, skip_divide_error);
    (void)handler;
    catching_divide_error = true;
    divide_error_raised = false;
    run(argument);
    catching_divide_error = false;
    return divide_error_raised;
}

HeldFile::HeldFile(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(file);
}

HeldFile::~HeldFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

UndeletableFile::UndeletableFile(const std::filesystem::path& file) : file_(file) {
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    works_ = held != INVALID_HANDLE_VALUE;
    if (works_) handle_ = reinterpret_cast<std::intptr_t>(held);
}

UndeletableFile::~UndeletableFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void end_abruptly() {
    TerminateProcess(GetCurrentProcess(), kAbruptEnd);
    for (;;) Sleep(INFINITE);
}

bool ended_abruptly(int status) { return status == int(kAbruptEnd); }

}  // namespace test_system

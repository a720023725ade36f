// kernel32's name table: 129 names, served by 92 handlers; the shared ones
// with a fixed answer live here.
#include "host/kernel32/kernel32.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/kernel32/kernel32_functions.h"

namespace kernel32 {

void kernel32_stub_one_0args(GuestContext& c) { hle_return(c, 1, 0); }
void kernel32_stub_one_1arg(GuestContext& c) { hle_return(c, 1, 1); }
void kernel32_stub_one_2args(GuestContext& c) { hle_return(c, 1, 2); }
void kernel32_stub_one_3args(GuestContext& c) { hle_return(c, 1, 3); }
void kernel32_stub_zero_1arg(GuestContext& c) { hle_return(c, 0, 1); }
void kernel32_stub_zero_2args(GuestContext& c) { hle_return(c, 0, 2); }
void kernel32_stub_first_arg(GuestContext& c) { hle_return(c, stack_arg(c, 1), 1); }

namespace {

using Row = std::pair<std::string_view, HleHandler>;

constexpr Row kNames[] = {
    // Files, folders and drives.
    {"CreateFileA", CreateFileA},
    {"CreateFileW", CreateFileW},
    {"OpenFile", OpenFile},
    {"CloseHandle", CloseHandle},
    {"_lclose", _lclose},
    {"ReadFile", ReadFile},
    {"_lread", lread_file},
    {"_hread", lread_file},
    {"WriteFile", WriteFile},
    {"SetFilePointer", SetFilePointer},
    {"_llseek", _llseek},
    {"GetFileSize", GetFileSize},
    {"GetFileInformationByHandle", GetFileInformationByHandle},
    {"GetFileType", GetFileType},
    {"SetEndOfFile", SetEndOfFile},
    {"FlushFileBuffers", kernel32_stub_one_1arg},
    {"GetFileAttributesA", GetFileAttributesA},
    {"SetFileAttributesA", kernel32_stub_one_2args},
    {"DeleteFileA", DeleteFileA},
    {"MoveFileA", MoveFileA},
    {"CopyFileA", CopyFileA},
    {"CreateDirectoryA", CreateDirectoryA},
    {"RemoveDirectoryA", RemoveDirectoryA},
    {"FindFirstFileA", FindFirstFileA},
    {"FindNextFileA", FindNextFileA},
    {"FindClose", FindClose},
    {"GetCurrentDirectoryA", GetCurrentDirectoryA},
    {"SetCurrentDirectoryA", kernel32_stub_one_1arg},
    {"GetFullPathNameA", GetFullPathNameA},
    {"GetLogicalDrives", GetLogicalDrives},
    {"GetDriveTypeA", GetDriveTypeA},
    {"GetVolumeInformationA", GetVolumeInformationA},
    {"GetDiskFreeSpaceA", GetDiskFreeSpaceA},
    {"GetStdHandle", kernel32_stub_first_arg},
    {"SetStdHandle", kernel32_stub_one_2args},
    {"SetHandleCount", kernel32_stub_first_arg},
    // Memory, heap and modules.
    {"VirtualAlloc", VirtualAlloc},
    {"VirtualFree", kernel32_stub_one_3args},
    {"HeapCreate", kernel32_stub_one_3args},
    {"HeapValidate", kernel32_stub_one_3args},
    {"HeapDestroy", kernel32_stub_one_1arg},
    {"HeapCompact", kernel32_stub_zero_2args},
    {"HeapAlloc", HeapAlloc},
    {"HeapReAlloc", HeapReAlloc},
    {"HeapFree", HeapFree},
    {"HeapSize", HeapSize},
    {"GlobalAlloc", GlobalAlloc},
    {"GlobalReAlloc", GlobalReAlloc},
    {"GlobalFree", GlobalFree},
    {"GlobalLock", kernel32_stub_first_arg},
    {"GlobalHandle", kernel32_stub_first_arg},
    {"GlobalUnlock", kernel32_stub_one_1arg},
    {"GlobalMemoryStatus", GlobalMemoryStatus},
    {"GetSystemInfo", GetSystemInfo},
    {"IsBadReadPtr", kernel32_stub_zero_2args},
    {"IsBadWritePtr", kernel32_stub_zero_2args},
    {"IsBadCodePtr", kernel32_stub_zero_1arg},
    {"TlsAlloc", TlsAlloc},
    {"TlsSetValue", TlsSetValue},
    {"TlsGetValue", TlsGetValue},
    {"TlsFree", kernel32_stub_one_1arg},
    {"GetModuleHandleA", GetModuleHandleA},
    {"GetModuleFileNameA", GetModuleFileNameA},
    {"LoadLibraryA", LoadLibraryA},
    {"FreeLibrary", kernel32_stub_one_1arg},
    {"DisableThreadLibraryCalls", kernel32_stub_one_1arg},
    {"GetProcAddress", GetProcAddress},
    // Process, threads, time and environment.
    {"GetCommandLineA", GetCommandLineA},
    {"GetCommandLineW", GetCommandLineW},
    {"GetEnvironmentStrings", GetEnvironmentStrings},
    {"GetEnvironmentStringsW", GetEnvironmentStringsW},
    {"FreeEnvironmentStringsA", kernel32_stub_one_1arg},
    {"FreeEnvironmentStringsW", kernel32_stub_one_1arg},
    {"SetEnvironmentVariableA", kernel32_stub_one_2args},
    {"GetStartupInfoA", GetStartupInfoA},
    {"GetVersion", GetVersion},
    {"GetVersionExA", GetVersionExA},
    {"GetCurrentProcess", GetCurrentProcess},
    {"GetCurrentThread", GetCurrentThread},
    {"GetCurrentProcessId", kernel32_stub_one_0args},
    {"GetCurrentThreadId", kernel32_stub_one_0args},
    {"SetPriorityClass", kernel32_stub_one_2args},
    {"SetThreadPriority", kernel32_stub_one_2args},
    {"SetConsoleCtrlHandler", kernel32_stub_one_2args},
    {"Beep", kernel32_stub_one_2args},
    {"SetErrorMode", kernel32_stub_zero_1arg},
    {"SetUnhandledExceptionFilter", kernel32_stub_zero_1arg},
    {"ExitProcess", ExitProcess},
    {"TerminateProcess", TerminateProcess},
    {"GetLastError", GetLastError},
    {"SetLastError", SetLastError},
    {"OutputDebugStringA", OutputDebugStringA},
    {"Sleep", Sleep},
    {"GetTickCount", GetTickCount},
    {"GetSystemTime", get_host_time},
    {"GetLocalTime", get_host_time},
    {"GetTimeZoneInformation", GetTimeZoneInformation},
    {"FileTimeToLocalFileTime", FileTimeToLocalFileTime},
    {"FileTimeToSystemTime", FileTimeToSystemTime},
    {"InitializeCriticalSection", kernel32_stub_zero_1arg},
    {"DeleteCriticalSection", kernel32_stub_zero_1arg},
    {"EnterCriticalSection", kernel32_stub_zero_1arg},
    {"LeaveCriticalSection", kernel32_stub_zero_1arg},
    {"CreateMutexA", CreateMutexA},
    {"ReleaseMutex", kernel32_stub_one_1arg},
    {"CreateEventA", CreateEventA},
    {"SetEvent", kernel32_stub_one_1arg},
    {"WaitForSingleObject", kernel32_stub_zero_2args},
    {"InterlockedIncrement", InterlockedIncrement},
    {"InterlockedDecrement", InterlockedDecrement},
    // Code pages, locale and strings.
    {"GetACP", GetACP},
    {"GetOEMCP", GetOEMCP},
    {"IsValidCodePage", kernel32_stub_one_1arg},
    {"IsValidLocale", kernel32_stub_one_2args},
    {"GetUserDefaultLCID", get_default_locale},
    {"GetSystemDefaultLangID", get_default_locale},
    {"GetLocaleInfoA", get_locale_info_unsupported},
    {"GetLocaleInfoW", get_locale_info_unsupported},
    {"GetCPInfo", GetCPInfo},
    {"MultiByteToWideChar", MultiByteToWideChar},
    {"WideCharToMultiByte", WideCharToMultiByte},
    {"GetStringTypeA", GetStringTypeA},
    {"GetStringTypeW", GetStringTypeW},
    {"LCMapStringA", LCMapStringA},
    {"LCMapStringW", LCMapStringW},
    {"CompareStringA", CompareStringA},
    {"lstrlenA", lstrlenA},
    {"lstrcpyA", lstrcpyA},
    {"lstrcatA", lstrcatA},
};
static_assert(std::size(kNames) == 129);

// The table in name order, for a binary search.
constexpr auto kSorted = [] {
    std::array<Row, std::size(kNames)> rows{};
    std::copy(std::begin(kNames), std::end(kNames), rows.begin());
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.first < b.first; });
    return rows;
}();

}  // namespace
}  // namespace kernel32

HleHandler resolve_kernel32(std::string_view function) {
    using kernel32::kSorted;
    auto it = std::lower_bound(kSorted.begin(), kSorted.end(), function,
                               [](const kernel32::Row& row, std::string_view name) { return row.first < name; });
    return it != kSorted.end() && it->first == function ? it->second : nullptr;
}

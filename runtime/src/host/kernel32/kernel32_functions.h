// kernel32's handlers by the names they serve, the shared ones, and the
// rules several of them use.  Private to host/kernel32 and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cpu/guest_context.h"

struct ModuleInfo;

namespace kernel32 {

// Win32 error codes the handlers set.
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;

// Shared handlers with a fixed answer.
void kernel32_stub_one_0args(GuestContext& c);
void kernel32_stub_one_1arg(GuestContext& c);
void kernel32_stub_one_2args(GuestContext& c);
void kernel32_stub_one_3args(GuestContext& c);
void kernel32_stub_zero_1arg(GuestContext& c);
void kernel32_stub_zero_2args(GuestContext& c);
void kernel32_stub_first_arg(GuestContext& c);

// Files and handles.
void CreateFileA(GuestContext& c);
void CreateFileW(GuestContext& c);
void OpenFile(GuestContext& c);
void CloseHandle(GuestContext& c);
void _lclose(GuestContext& c);
void ReadFile(GuestContext& c);
void lread_file(GuestContext& c);  // _lread, _hread
void WriteFile(GuestContext& c);
void SetFilePointer(GuestContext& c);
void _llseek(GuestContext& c);
void GetFileSize(GuestContext& c);
void GetFileInformationByHandle(GuestContext& c);
void GetFileType(GuestContext& c);
void SetEndOfFile(GuestContext& c);

// Folders, names and searches.
void GetFileAttributesA(GuestContext& c);
void DeleteFileA(GuestContext& c);
void MoveFileA(GuestContext& c);
void CopyFileA(GuestContext& c);
void CreateDirectoryA(GuestContext& c);
void RemoveDirectoryA(GuestContext& c);
void FindFirstFileA(GuestContext& c);
void FindNextFileA(GuestContext& c);
void FindClose(GuestContext& c);

// Drives and the current folder.
void GetCurrentDirectoryA(GuestContext& c);
void GetFullPathNameA(GuestContext& c);
void GetLogicalDrives(GuestContext& c);
void GetDriveTypeA(GuestContext& c);
void GetVolumeInformationA(GuestContext& c);
void GetDiskFreeSpaceA(GuestContext& c);

// Memory.
void VirtualAlloc(GuestContext& c);
void HeapAlloc(GuestContext& c);
void HeapReAlloc(GuestContext& c);
void HeapFree(GuestContext& c);
void HeapSize(GuestContext& c);
void GlobalAlloc(GuestContext& c);
void GlobalReAlloc(GuestContext& c);
void GlobalFree(GuestContext& c);
void GlobalMemoryStatus(GuestContext& c);
void GetSystemInfo(GuestContext& c);
void TlsAlloc(GuestContext& c);
void TlsSetValue(GuestContext& c);
void TlsGetValue(GuestContext& c);

// Modules.
void GetModuleHandleA(GuestContext& c);
void GetModuleFileNameA(GuestContext& c);
void LoadLibraryA(GuestContext& c);
void GetProcAddress(GuestContext& c);

// Process, environment and synchronisation.
void GetCommandLineA(GuestContext& c);
void GetCommandLineW(GuestContext& c);
void GetEnvironmentStrings(GuestContext& c);
void GetEnvironmentStringsW(GuestContext& c);
void GetStartupInfoA(GuestContext& c);
void GetVersion(GuestContext& c);
void GetVersionExA(GuestContext& c);
void GetCurrentProcess(GuestContext& c);
void GetCurrentThread(GuestContext& c);
void ExitProcess(GuestContext& c);
void TerminateProcess(GuestContext& c);
void GetLastError(GuestContext& c);
void SetLastError(GuestContext& c);
void OutputDebugStringA(GuestContext& c);
void CreateMutexA(GuestContext& c);
void CreateEventA(GuestContext& c);
void InterlockedIncrement(GuestContext& c);
void InterlockedDecrement(GuestContext& c);

// Time.
void Sleep(GuestContext& c);
void GetTickCount(GuestContext& c);
void get_host_time(GuestContext& c);  // GetSystemTime, GetLocalTime
void GetTimeZoneInformation(GuestContext& c);
void FileTimeToLocalFileTime(GuestContext& c);
void FileTimeToSystemTime(GuestContext& c);

// Code pages, locale and strings.
void GetACP(GuestContext& c);
void GetOEMCP(GuestContext& c);
void get_default_locale(GuestContext& c);           // GetUserDefaultLCID, GetSystemDefaultLangID
void get_locale_info_unsupported(GuestContext& c);  // GetLocaleInfoA, GetLocaleInfoW
void GetCPInfo(GuestContext& c);
void MultiByteToWideChar(GuestContext& c);
void WideCharToMultiByte(GuestContext& c);
void GetStringTypeA(GuestContext& c);
void GetStringTypeW(GuestContext& c);
void LCMapStringA(GuestContext& c);
void LCMapStringW(GuestContext& c);
void CompareStringA(GuestContext& c);
void lstrlenA(GuestContext& c);
void lstrcpyA(GuestContext& c);
void lstrcatA(GuestContext& c);

// Whether the name matches the pattern: "?" takes one character, "*" any
// run of them, other characters must be equal, ASCII letters in either case.
// The pattern is guest text (one character per byte), the name UTF-8.
bool wildcard_match(std::string_view pattern, std::string_view name);

// The module a guest name means: its last path component, lower-cased, with
// ".dll" added when it has no dot; none when no module has that name.
std::optional<std::size_t> find_module(const GuestContext& c, std::string_view name);

// A time as SYSTEMTIME fields.
struct SystemTime {
    uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
    bool operator==(const SystemTime&) const = default;
};
// The calendar time of a count of 100-nanosecond units since 1970-01-01.
SystemTime system_time_from_units(uint64_t units_since_1970);

// The CT_CTYPE1 bits of a character code below 256.
uint16_t character_type(uint8_t ch);

}  // namespace kernel32

// kernel32's name table: every name it serves, with the number of arguments
// its Win32 declaration has; each handler removes exactly those and returns.
#include <set>

#include "kernel32_fixture.h"

namespace {

struct Name {
    std::string_view name;
    unsigned arguments;
};

constexpr Name kNames[] = {
    // Files, folders and drives.
    {"CreateFileA", 7}, {"CreateFileW", 7}, {"OpenFile", 3}, {"CloseHandle", 1}, {"_lclose", 1},
    {"ReadFile", 5}, {"_lread", 3}, {"_hread", 3}, {"WriteFile", 5}, {"SetFilePointer", 4}, {"_llseek", 3},
    {"GetFileSize", 2}, {"GetFileInformationByHandle", 2}, {"GetFileType", 1}, {"SetEndOfFile", 1},
    {"FlushFileBuffers", 1}, {"GetFileAttributesA", 1}, {"SetFileAttributesA", 2}, {"DeleteFileA", 1},
    {"MoveFileA", 2}, {"CopyFileA", 3}, {"CreateDirectoryA", 2}, {"RemoveDirectoryA", 1}, {"FindFirstFileA", 2},
    {"FindNextFileA", 2}, {"FindClose", 1}, {"GetCurrentDirectoryA", 2}, {"SetCurrentDirectoryA", 1},
    {"GetFullPathNameA", 4}, {"GetLogicalDrives", 0}, {"GetDriveTypeA", 1}, {"GetVolumeInformationA", 8},
    {"GetDiskFreeSpaceA", 5}, {"GetStdHandle", 1}, {"SetStdHandle", 2}, {"SetHandleCount", 1},
    // Memory, heap and modules.
    {"VirtualAlloc", 4}, {"VirtualFree", 3}, {"HeapCreate", 3}, {"HeapValidate", 3}, {"HeapDestroy", 1},
    {"HeapCompact", 2}, {"HeapAlloc", 3}, {"HeapReAlloc", 4}, {"HeapFree", 3}, {"HeapSize", 3},
    {"GlobalAlloc", 2}, {"GlobalReAlloc", 3}, {"GlobalFree", 1}, {"GlobalLock", 1}, {"GlobalHandle", 1},
    {"GlobalUnlock", 1}, {"GlobalMemoryStatus", 1}, {"GetSystemInfo", 1}, {"IsBadReadPtr", 2},
    {"IsBadWritePtr", 2}, {"IsBadCodePtr", 1}, {"TlsAlloc", 0}, {"TlsSetValue", 2}, {"TlsGetValue", 1},
    {"TlsFree", 1}, {"GetModuleHandleA", 1}, {"GetModuleFileNameA", 3}, {"LoadLibraryA", 1}, {"FreeLibrary", 1},
    {"DisableThreadLibraryCalls", 1}, {"GetProcAddress", 2},
    // Process, threads, time and environment (ExitProcess and
    // TerminateProcess never return: their own tests end a process).
    {"GetCommandLineA", 0}, {"GetCommandLineW", 0}, {"GetEnvironmentStrings", 0}, {"GetEnvironmentStringsW", 0},
    {"FreeEnvironmentStringsA", 1}, {"FreeEnvironmentStringsW", 1}, {"SetEnvironmentVariableA", 2},
    {"GetStartupInfoA", 1}, {"GetVersion", 0}, {"GetVersionExA", 1}, {"GetCurrentProcess", 0},
    {"GetCurrentThread", 0}, {"GetCurrentProcessId", 0}, {"GetCurrentThreadId", 0}, {"SetPriorityClass", 2},
    {"SetThreadPriority", 2}, {"SetConsoleCtrlHandler", 2}, {"Beep", 2}, {"SetErrorMode", 1},
    {"SetUnhandledExceptionFilter", 1}, {"GetLastError", 0}, {"SetLastError", 1}, {"OutputDebugStringA", 1},
    {"Sleep", 1}, {"GetTickCount", 0}, {"GetSystemTime", 1}, {"GetLocalTime", 1}, {"GetTimeZoneInformation", 1},
    {"FileTimeToLocalFileTime", 2}, {"FileTimeToSystemTime", 2}, {"InitializeCriticalSection", 1},
    {"DeleteCriticalSection", 1}, {"EnterCriticalSection", 1}, {"LeaveCriticalSection", 1}, {"CreateMutexA", 3},
    {"ReleaseMutex", 1}, {"CreateEventA", 4}, {"SetEvent", 1}, {"WaitForSingleObject", 2},
    {"InterlockedIncrement", 1}, {"InterlockedDecrement", 1},
    // Code pages, locale and strings.
    {"GetACP", 0}, {"GetOEMCP", 0}, {"IsValidCodePage", 1}, {"IsValidLocale", 2}, {"GetUserDefaultLCID", 0},
    {"GetSystemDefaultLangID", 0}, {"GetLocaleInfoA", 4}, {"GetLocaleInfoW", 4}, {"GetCPInfo", 2},
    {"MultiByteToWideChar", 6}, {"WideCharToMultiByte", 8}, {"GetStringTypeA", 5}, {"GetStringTypeW", 4},
    {"LCMapStringA", 6}, {"LCMapStringW", 6}, {"CompareStringA", 6}, {"lstrlenA", 1}, {"lstrcpyA", 2},
    {"lstrcatA", 2},
};
constexpr std::string_view kNeverReturn[] = {"ExitProcess", "TerminateProcess"};

TEST_F(Kernel32, EveryNameHasAHandlerThatRemovesItsArgumentsAndReturns) {
    EXPECT_EQ(std::size(kNames) + std::size(kNeverReturn), 129u);
    std::set<HleHandler> handlers;
    for (std::string_view name : kNeverReturn) handlers.insert(resolve_kernel32(name));
    for (const Name& n : kNames) {
        // Every argument 0: names are empty, handles aren't open, counts are
        // 0, and records go to guest address 0, cleared before each call.
        std::memset(guest_ptr(g.c, 0), 0, 0x1000);
        call(n.name, std::vector<uint32_t>(n.arguments, 0));
        handlers.insert(resolve_kernel32(n.name));
    }
    handlers.erase(nullptr);
    EXPECT_EQ(handlers.size(), 92u);
}

TEST_F(Kernel32, OtherNamesHaveNone) {
    for (std::string_view name : {"CreateThread", "createfilea", "CREATEFILEA", "CreateFile", "CreateFileA ",
                                  "#1", "#17", "", "lstrlenW", "GetVersionExW", "ExitThread"})
        EXPECT_EQ(resolve_kernel32(name), nullptr) << name;
}

}  // namespace

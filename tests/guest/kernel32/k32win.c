/* The kernel32 test program whose every line is what Windows does: it runs
   under Wine and translated, and both must print the same and exit with 7.
   Its files live in the current folder and are gone at its end. */
#include "k32.h"

#define SHARE (FILE_SHARE_READ | FILE_SHARE_WRITE)

static char text[512];
static unsigned char bytes[512];
static WCHAR units[512];
static WORD words[256];

static HANDLE open_file(const char* name, DWORD access, DWORD disposition) {
    return CreateFileA(name, access, SHARE, 0, disposition, FILE_ATTRIBUTE_NORMAL, 0);
}

static void files(void) {
    DWORD done = 0, high = 77;
    HANDLE h = open_file("k32.tmp", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    put_line("file: created", h != INVALID_HANDLE_VALUE);
    put_line("file: type", GetFileType(h));
    put_line("file: write", WriteFile(h, "0123456789", 10, &done, 0));
    put_line("file: written", done);
    put_line("file: seek from the start", SetFilePointer(h, 3, 0, FILE_BEGIN));
    put_line("file: seek from here", SetFilePointer(h, 2, 0, FILE_CURRENT));
    put_line("file: seek from the end", SetFilePointer(h, -4, 0, FILE_END));
    put_line_hex("file: seek before the start", SetFilePointer(h, -1, 0, FILE_BEGIN));
    put_line("file: position", SetFilePointer(h, 0, 0, FILE_CURRENT));
    fill_bytes(text, 0, 16);
    put_line("file: read", ReadFile(h, text, 10, &done, 0));
    put("file: bytes read ");
    put_n(text, done);
    put("\n");
    done = 77;
    put_line("file: read at the end", ReadFile(h, text, 10, &done, 0));
    put_line("file: bytes read at the end", done);
    SetFilePointer(h, 4, 0, FILE_BEGIN);
    put_line("file: truncate", SetEndOfFile(h));
    put_line("file: size", GetFileSize(h, &high));
    put_line("file: size high", high);
    SetFilePointer(h, 8, 0, FILE_BEGIN);
    put_line("file: extend", SetEndOfFile(h));
    put_line("file: size", GetFileSize(h, 0));
    SetFilePointer(h, 0, 0, FILE_BEGIN);
    fill_bytes(bytes, 0xCC, 16);
    ReadFile(h, bytes, 16, &done, 0);
    put("file: contents ");
    put_bytes(bytes, done);
    put("\n");

    HANDLE reading = open_file("K32.TMP", GENERIC_READ, OPEN_EXISTING);
    done = 77;
    SetLastError(0);
    put_line("file: write through a handle for reading", WriteFile(reading, "x", 1, &done, 0));
    put_line("file: written", done);
    put_line("file: error", GetLastError());
    done = 77;
    SetLastError(0);
    put_line("file: write of nothing through a handle for reading", WriteFile(reading, "x", 0, &done, 0));
    put_line("file: written", done);
    put_line("file: error", GetLastError());
    put_line("file: resize through a handle for reading", SetEndOfFile(reading));
    put_line("file: close", CloseHandle(reading));
    put_line("file: close", CloseHandle(h));

    put_line("file: attributes", GetFileAttributesA("k32.tmp"));
    put_line("folder: create", CreateDirectoryA("k32dir", 0));
    put_line("folder: create again", CreateDirectoryA("k32dir", 0));
    put_line("folder: attributes", GetFileAttributesA("k32dir"));
    put_line("file: copy to a new name", CopyFileA("k32.tmp", "k32dir\\copy.tmp", TRUE));
    put_line("folder: remove with a file in it", RemoveDirectoryA("k32dir"));
    put_line("file: move to a new name", MoveFileA("k32dir\\copy.tmp", "k32moved.tmp"));
    put_line_hex("file: attributes of the old name", GetFileAttributesA("k32dir\\copy.tmp"));
    put_line("file: error", GetLastError());
    put_line("folder: remove", RemoveDirectoryA("k32dir"));

    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("k32moved.tmp", &found);
    put_line("search: found", search != INVALID_HANDLE_VALUE);
    put_line("search: attributes", found.dwFileAttributes);
    put_line("search: size", found.nFileSizeLow);
    put("search: name ");
    put(found.cFileName);
    put("\n");
    put_line("search: next", FindNextFileA(search, &found));
    put_line("search: error", GetLastError());
    put_line("search: close", FindClose(search));

    SetLastError(0);
    put_line_hex("file: open a missing file", (unsigned)open_file("k32none.tmp", GENERIC_READ, OPEN_EXISTING));
    put_line("file: error", GetLastError());
    put_line("file: delete", DeleteFileA("k32moved.tmp"));
    put_line("file: delete", DeleteFileA("k32.tmp"));
    put_line_hex("file: attributes after deleting", GetFileAttributesA("k32.tmp"));
}

static void memory(void) {
    HANDLE heap = HeapCreate(0, 0x10000, 0);
    unsigned char* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, 20);
    put_line("heap: zeroed", same_bytes(block, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
    put_line("heap: size", HeapSize(heap, 0, block));
    for (int i = 0; i < 20; ++i) block[i] = (unsigned char)('a' + i);
    block = HeapReAlloc(heap, 0, block, 10);
    put("heap: smaller ");
    put_n((char*)block, 10);
    put("\n");
    put_line("heap: size", HeapSize(heap, 0, block));
    block = HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 40);
    put("heap: larger ");
    put_bytes(block, 40);
    put("\n");
    put_line("heap: size", HeapSize(heap, 0, block));
    put_line("heap: free", HeapFree(heap, 0, block));
    put_line("heap: destroy", HeapDestroy(heap));

    unsigned char* global = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 16);
    put_line("global: zeroed", same_bytes(global, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    put_line("global: lock is the block", GlobalLock(global) == global);
    put_line("global: handle is the block", GlobalHandle(global) == global);
    for (int i = 0; i < 16; ++i) global[i] = (unsigned char)('A' + i);
    global = GlobalReAlloc(global, 24, GMEM_MOVEABLE | GMEM_ZEROINIT);
    put("global: larger ");
    put_bytes(global, 24);
    put("\n");
    put_line("global: free", GlobalFree(global) == 0);

    unsigned char* pages = VirtualAlloc(0, 0x20000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    put_line("virtual: allocated", pages != 0);
    put_line("virtual: on a 64 KiB boundary", ((unsigned)pages & 0xFFFF) == 0);
    put_line("virtual: zeroed", pages[0] == 0 && pages[0x1FFFF] == 0);
    pages[0x1FFFF] = 9;
    put_line("virtual: kept", pages[0x1FFFF]);
    put_line("virtual: free", VirtualFree(pages, 0, MEM_RELEASE));
}

static void slots_and_errors(void) {
    DWORD slot = TlsAlloc();
    SetLastError(5);
    put_line("tls: fresh slot", (unsigned)TlsGetValue(slot));
    put_line("tls: error", GetLastError());
    put_line("tls: set", TlsSetValue(slot, (void*)0xBEEF));
    put_line_hex("tls: get", (unsigned)TlsGetValue(slot));
    put_line("tls: free", TlsFree(slot));

    SetLastError(1234);
    put_line("error: kept", GetLastError());

    volatile LONG value = 0x7FFFFFFF;
    put_line_hex("interlocked: increment", (unsigned)InterlockedIncrement(&value));
    value = 0;
    put_line_hex("interlocked: decrement", (unsigned)InterlockedDecrement(&value));
    value = -1;
    put_line_hex("interlocked: increment", (unsigned)InterlockedIncrement(&value));
    put_line_hex("interlocked: value", (unsigned)value);

    // Wine's tick count can lag tens of milliseconds on a loaded machine, so
    // a 50 ms sleep is only asked to show as more than 20.
    DWORD before = GetTickCount();
    Sleep(50);
    put_line("time: slept 20 ms or more", GetTickCount() - before >= 20);
}


static void calendar(void) {
    /* FILETIME values: 100 ns units since 1601. */
    static const unsigned long long times[] = {
        116444736000000000ull,                                     /* 1970-01-01 */
        116444736000000000ull + 864000000000ull,                   /* 1970-01-02 */
        116444736000000000ull + 11000000000000ull + 12345678ull,   /* 1970-01-13 17:33:21.234 */
        125911584000000000ull,                                     /* 2000-01-01 */
        125911584000000000ull + 59ull * 864000000000ull + 45296789ull * 10000ull, /* 2000-02-29 12:34:56.789 */
        137919572480000000ull,                                     /* 2038-01-19 03:14:08 */
        157469184000000000ull + 59ull * 864000000000ull,           /* 2100-03-01 */
        2650467743999990000ull,                                    /* 9999-12-31 23:59:59.999 */
    };
    for (unsigned i = 0; i < sizeof times / sizeof times[0]; ++i) {
        FILETIME f;
        SYSTEMTIME t;
        f.dwLowDateTime = (DWORD)times[i];
        f.dwHighDateTime = (DWORD)(times[i] >> 32);
        BOOL ok = FileTimeToSystemTime(&f, &t);
        put_line("calendar: converted", ok);
        put_system_time("calendar:", &t);
    }
}

static void library(void) {
    HMODULE module = LoadLibraryA("K32DLL.DLL");
    put_line("dll: loaded", module != 0);
    unsigned (*count)(void) = (void*)GetProcAddress(module, "attach_count");
    unsigned (*reason)(void) = (void*)GetProcAddress(module, "entry_reason");
    unsigned (*reserved)(void) = (void*)GetProcAddress(module, "entry_reserved");
    HMODULE (*entry_module)(void) = (void*)GetProcAddress(module, "entry_module");
    put_line("dll: attaches", count());
    put_line("dll: reason", reason());
    put_line("dll: reserved", reserved());
    put_line("dll: module", entry_module() == module);
    put_line("dll: loaded again, the same", LoadLibraryA("k32dll") == module);
    put_line("dll: attaches", count());
    put_line("dll: module handle", GetModuleHandleA("K32DLL") == module);
    put_line_hex("dll: answer by name at", (unsigned)GetProcAddress(module, "answer") - (unsigned)module);
    put_line_hex("dll: answer by ordinal at", (unsigned)GetProcAddress(module, (LPCSTR)7) - (unsigned)module);
    put_line_hex("dll: count by ordinal at", (unsigned)GetProcAddress(module, (LPCSTR)1) - (unsigned)module);
    put_line_hex("dll: count by name at", (unsigned)count - (unsigned)module);
    unsigned (*answer)(void) = (void*)GetProcAddress(module, (LPCSTR)7);
    put_line("dll: answer", answer());
    put_line("dll: no such export", GetProcAddress(module, "question") == 0);
    put_line("dll: no such ordinal", GetProcAddress(module, (LPCSTR)5) == 0);
}

static void strings(void) {
    char s[32];
    put_line("lstr: length", lstrlenA("abc\xE9"));
    put_line("lstr: copy", lstrcpyA(s, "ab\xE9") == s);
    put_line("lstr: append", lstrcatA(s, "cd") == s);
    put("lstr: bytes ");
    put_bytes(s, 6);
    put("\n");

    static const char* const pairs[][2] = {
        {"abc", "abd"}, {"abc", "abc"}, {"abcd", "abc"}, {"ab", "abc"}, {"ABC", "ABD"}, {"XYZ", "ABC"},
        {"zebra", "zebu"}, {"", "a"},
    };
    for (unsigned i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) {
        put("compare: ");
        put(pairs[i][0]);
        put(" ");
        put(pairs[i][1]);
        put(" ");
        put_dec(CompareStringA(0x409, 0, pairs[i][0], -1, pairs[i][1], -1));
        put("\n");
    }
    put_line("compare: ignoring case", CompareStringA(0x409, NORM_IGNORECASE, "AbCdE", -1, "aBcDe", -1));
    put_line("compare: ignoring case, counted", CompareStringA(0x409, NORM_IGNORECASE, "QRSxyz", 3, "qrs", 3));

    for (int i = 0; i < 256; ++i) bytes[i] = (unsigned char)i;
    put_line("code page: to units", MultiByteToWideChar(28591, 0, (char*)bytes, 256, units, 512));
    unsigned differ = 0;
    for (int i = 0; i < 256; ++i) differ += units[i] != i;
    put_line("code page: units that differ", differ);
    fill_bytes(text, 0, 512);
    put_line("code page: to bytes", WideCharToMultiByte(28591, 0, units, 256, text, 512, 0, 0));
    put_line("code page: bytes that differ", !same_bytes(text, bytes, 256));
    put_line("code page: to units with the NUL", MultiByteToWideChar(28591, 0, "abc", -1, units, 512));

    GetStringTypeA(0x409, CT_CTYPE1, (char*)bytes, 128, words);
    for (int row = 0; row < 128; row += 8) {
        put("types:");
        for (int i = row; i < row + 8; ++i) {
            put(" ");
            if (i == '\t') put("-");
            else put_hex(words[i]);
        }
        put("\n");
    }

    fill_bytes(s, 0, 32);
    put_line("case: upper", LCMapStringA(0x409, LCMAP_UPPERCASE, "abc XYZ 09 [z]", -1, s, 32));
    put("case: ");
    put(s);
    put("\n");
    put_line("case: lower", LCMapStringA(0x409, LCMAP_LOWERCASE, "ABC xyz 09 [Z]", -1, s, 32));
    put("case: ");
    put(s);
    put("\n");
}

void mainCRTStartup(void) {
    put("begin K32WIN\n");
    files();
    memory();
    slots_and_errors();
    calendar();
    library();
    strings();
    put("end K32WIN\n");
    ExitProcess(7);
}

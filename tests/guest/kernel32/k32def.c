/* The kernel32 test program of the answers that only this runtime defines
   (its drives, folders, numbers, records and mends), in sections named by
   its command line: "K32DEF.EXE <section>".  Each section prints what it
   finds; the test compares that with transcripts written from what the
   runtime is meant to do. */
#include "k32.h"

#define SHARE (FILE_SHARE_READ | FILE_SHARE_WRITE)

static char text[1024];
static unsigned char record[512];

static HANDLE open_file(const char* name, DWORD access, DWORD disposition) {
    return CreateFileA(name, access, SHARE, 0, disposition, 0, 0);
}

static int same_text(const char* a, const char* b) {
    unsigned n = text_length(b);
    return text_length(a) == n && same_bytes(a, b, n);
}

/* The file's contents, or "(none)". */
static void put_file(const char* label, const char* name) {
    HANDLE h = open_file(name, GENERIC_READ, OPEN_EXISTING);
    put(label);
    put(" ");
    if (h == INVALID_HANDLE_VALUE) {
        put("(none)\n");
        return;
    }
    DWORD n = 0;
    ReadFile(h, text, sizeof text, &n, 0);
    CloseHandle(h);
    put_n(text, n);
    put("\n");
}

static void write_file(const char* name, const char* contents) {
    DWORD n;
    HANDLE h = open_file(name, GENERIC_WRITE, CREATE_ALWAYS);
    WriteFile(h, contents, text_length(contents), &n, 0);
    CloseHandle(h);
}

/* A record as hex, 16 bytes a line. */
static void put_record(const char* label, const void* bytes, unsigned length) {
    for (unsigned i = 0; i < length; i += 16) {
        put(label);
        put(" ");
        put_bytes((const char*)bytes + i, length - i < 16 ? length - i : 16);
        put("\n");
    }
}

static void folder(void) {
    fill_bytes(text, 0xCC, 32);
    put_line("current folder", GetCurrentDirectoryA(260, text));
    put(text);
    put("\n");
    put_line("changed", SetCurrentDirectoryA("C:\\OTHER"));
    GetCurrentDirectoryA(260, text);
    put(text);
    put("\n");
    char* part = 0;
    put_line("full path", GetFullPathNameA("x.dat", 260, text, &part));
    put(text);
    put("\n");
    put_line("file part at", part - text);
    put_line("full path", GetFullPathNameA("D:\\y", 260, text, &part));
    put(text);
    put("\n");
    put_file("C:\\GAME\\data\\x.dat:", "C:\\GAME\\data\\x.dat");
    put_file(".\\DATA\\X.DAT:", ".\\DATA\\X.DAT");
    put_file("\\Data\\x.dat:", "\\Data\\x.dat");
}

static void drives(void) {
    put_line_hex("drives", GetLogicalDrives());
    static const char* const roots[] = {"A:\\", "C:\\", "c:", "D:\\", "d", "E:\\", ""};
    for (unsigned i = 0; i < sizeof roots / sizeof roots[0]; ++i) {
        put("type of \"");
        put(roots[i]);
        put("\" ");
        put_dec(GetDriveTypeA(roots[i]));
        put("\n");
    }
    put_line("type of no name", GetDriveTypeA(0));
    DWORD n[4] = {0, 0, 0, 0};
    put_line("free space", GetDiskFreeSpaceA("E:\\", &n[0], &n[1], &n[2], &n[3]));
    put_line("sectors per cluster", n[0]);
    put_line("bytes per sector", n[1]);
    put_line("free clusters", n[2]);
    put_line("clusters", n[3]);
}

static void volumes(void) {
    static const char* const roots[] = {"C:\\", "D:\\", "E:\\"};
    for (unsigned i = 0; i < 3; ++i) {
        char name[32], system[32];
        DWORD serial = 1, length = 1, flags = 1;
        fill_bytes(name, 'x', 32);
        fill_bytes(system, 'x', 32);
        name[31] = system[31] = 0;
        put(roots[i]);
        put(" ");
        put_dec(GetVolumeInformationA(roots[i], name, 32, &serial, &length, &flags, system, 32));
        put(" \"");
        put(name);
        put("\" \"");
        put(system);
        put("\" ");
        put_hex(serial);
        put(" ");
        put_dec(length);
        put(" ");
        put_dec(flags);
        put("\n");
    }
    char name[8];
    fill_bytes(name, 'x', 8);
    name[7] = 0;
    put_line("label too long for the buffer", GetVolumeInformationA("D:\\", name, 7, 0, 0, 0, 0, 0));
    put(name);
    put("\n");
}

static void disc(void) {
    put_file("D:\\DISCONLY.TXT:", "D:\\DISCONLY.TXT");
    put_file("DISCONLY.TXT:", "DISCONLY.TXT");
    put_file("D:\\DISC\\DISCONLY.TXT:", "D:\\DISC\\DISCONLY.TXT");
    put_file("D:\\BESIDE.TXT:", "D:\\BESIDE.TXT");
    put_file("C:\\BESIDE.TXT:", "C:\\BESIDE.TXT");
    put_line("attributes of D:\\BESIDE.TXT", GetFileAttributesA("D:\\BESIDE.TXT"));
    SetLastError(0);
    put_line_hex("writing D:\\BESIDE.TXT", (unsigned)open_file("D:\\BESIDE.TXT", GENERIC_WRITE, OPEN_EXISTING));
    put_line("error", GetLastError());
    put_line("copy from beside", CopyFileA("D:\\BESIDE.TXT", "COPIED.TXT", FALSE));
    put_file("COPIED.TXT:", "COPIED.TXT");
}

static void dispositions(void) {
    static const DWORD kinds[] = {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING, 0};
    for (unsigned write = 0; write < 2; ++write)
        for (unsigned exists = 0; exists < 2; ++exists)
            for (unsigned i = 0; i < 6; ++i) {
                DeleteFileA("DISP.TXT");
                if (exists) write_file("DISP.TXT", "old");
                SetLastError(0);
                HANDLE h = open_file("DISP.TXT", write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, kinds[i]);
                put(write ? "write " : "read ");
                put(exists ? "existing " : "missing ");
                put_dec(kinds[i]);
                put(": ");
                if (h == INVALID_HANDLE_VALUE) {
                    put("fails with ");
                    put_dec(GetLastError());
                } else {
                    DWORD n = 0;
                    put("opens, writes ");
                    put_dec(WriteFile(h, "N", 1, &n, 0));
                    CloseHandle(h);
                }
                put_file(",", "DISP.TXT");
            }
    DeleteFileA("DISP.TXT");
}

static void copy_and_move(void) {
    write_file("ONE.TXT", "one");
    write_file("TWO.TXT", "two");
    put_line("copy over an existing file, fail-if-exists set", CopyFileA("ONE.TXT", "TWO.TXT", TRUE));
    put_file("TWO.TXT:", "TWO.TXT");
    write_file("TWO.TXT", "two");
    put_line("move over an existing file", MoveFileA("TWO.TXT", "ONE.TXT"));
    put_file("ONE.TXT:", "ONE.TXT");
    put_file("TWO.TXT:", "TWO.TXT");
    put_line("copy onto itself", CopyFileA("ONE.TXT", "one.txt", FALSE));
    put_file("ONE.TXT:", "ONE.TXT");
    DeleteFileA("ONE.TXT");
}

static void put_found(const WIN32_FIND_DATAA* found) {
    put_dec(found->dwFileAttributes);
    put(" ");
    put_dec(found->nFileSizeLow);
    put(" ");
    put(found->cFileName);
    put("\n");
}

static void search(void) {
    static const char* const patterns[] = {"SRCH\\*.*", "C:\\GAME\\srch\\*.TXT", "srch\\?.txt", "SRCH\\*2*",
                                           "SRCH\\none", "NOFOLDER\\*"};
    for (unsigned i = 0; i < sizeof patterns / sizeof patterns[0]; ++i) {
        WIN32_FIND_DATAA found;
        put("search ");
        put(patterns[i]);
        put("\n");
        SetLastError(0);
        HANDLE h = FindFirstFileA(patterns[i], &found);
        if (h == INVALID_HANDLE_VALUE) {
            put_line("  none, error", GetLastError());
            continue;
        }
        do {
            put("  ");
            put_found(&found);
        } while (FindNextFileA(h, &found));
        put_line("  end, error", GetLastError());
        put_line("  again", FindNextFileA(h, &found));
        FindClose(h);
    }
}

static void records(void) {
    fill_bytes(record, 0xCC, 512);
    HANDLE h = FindFirstFileA("DATA\\*", (WIN32_FIND_DATAA*)record);
    FindClose(h);
    put_record("find", record, 324);

    fill_bytes(record, 0xCC, 512);
    h = open_file("DATA\\X.DAT", GENERIC_READ, OPEN_EXISTING);
    put_line("information", GetFileInformationByHandle(h, (BY_HANDLE_FILE_INFORMATION*)record));
    CloseHandle(h);
    put_record("information", record, 56);

    fill_bytes(record, 0xCC, 512);
    GetSystemInfo((SYSTEM_INFO*)record);
    put_record("system", record, 40);

    fill_bytes(record, 0xCC, 512);
    GlobalMemoryStatus((MEMORYSTATUS*)record);
    put_record("memory", record, 36);

    fill_bytes(record, 0xCC, 512);
    GetStartupInfoA((STARTUPINFOA*)record);
    put_record("startup", record, 72);

    fill_bytes(record, 0xCC, 512);
    put_line("code page", GetCPInfo(1252, (CPINFO*)record));
    put_record("code page", record, 20);

    fill_bytes(record, 0xCC, 512);
    put_line("time zone", GetTimeZoneInformation((TIME_ZONE_INFORMATION*)record));
    put_record("time zone", record, 176);

    fill_bytes(record, 0xCC, 512);
    *(DWORD*)record = sizeof(OSVERSIONINFOA);
    put_line("version", GetVersionExA((OSVERSIONINFOA*)record));
    put_record("version", record, 24);
}

static void handles(void) {
    WIN32_FIND_DATAA found;
    put_line_hex("file", (unsigned)open_file("DATA\\X.DAT", GENERIC_READ, OPEN_EXISTING));
    put_line_hex("search", (unsigned)FindFirstFileA("*", &found));
    put_line_hex("mutex", (unsigned)CreateMutexA(0, FALSE, "k32"));
    put_line("mutex error", GetLastError());
    put_line_hex("event", (unsigned)CreateEventA(0, TRUE, FALSE, 0));
    put_line_hex("missing file", (unsigned)open_file("NONE", GENERIC_READ, OPEN_EXISTING));
    put_line_hex("file", (unsigned)open_file("DATA\\X.DAT", GENERIC_READ, OPEN_EXISTING));
    put_line_hex("wait", WaitForSingleObject((HANDLE)0x110, INFINITE));
    put_line_hex("standard output", (unsigned)GetStdHandle(STD_OUTPUT_HANDLE));
    put_line_hex("standard input", (unsigned)GetStdHandle(STD_INPUT_HANDLE));
    put_line("type of standard output", GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)));
    put_line("type of a file", GetFileType((HANDLE)0x104));
    put_line_hex("process", (unsigned)GetCurrentProcess());
    put_line_hex("thread", (unsigned)GetCurrentThread());
    put_line("process id", GetCurrentProcessId());
    put_line("thread id", GetCurrentThreadId());
    put_line("close", CloseHandle((HANDLE)0x10c));
    put_line("close a closed handle", CloseHandle((HANDLE)0x10c));
}

static void numbers(void) {
    put_line_hex("virtual", (unsigned)VirtualAlloc(0, 1, MEM_COMMIT, PAGE_READWRITE));
    put_line_hex("virtual", (unsigned)VirtualAlloc(0, 0x10000, MEM_COMMIT, PAGE_READWRITE));
    put_line_hex("virtual", (unsigned)VirtualAlloc(0, 0, MEM_COMMIT, PAGE_READWRITE));
    put_line_hex("virtual", (unsigned)VirtualAlloc(0, 0, MEM_COMMIT, PAGE_READWRITE));
    put_line_hex("virtual at an address", (unsigned)VirtualAlloc((void*)0x12345678, 5, MEM_COMMIT, PAGE_READWRITE));
    put_line_hex("virtual", (unsigned)VirtualAlloc(0, 0x10001, MEM_COMMIT, PAGE_READWRITE));
    put_line_hex("virtual", (unsigned)VirtualAlloc(0, 1, MEM_COMMIT, PAGE_READWRITE));
    put_line("tls", TlsAlloc());
    put_line("tls", TlsAlloc());
    put_line("tls", TlsAlloc());
    put_line("tls free", TlsFree(1));
    put_line("tls after a free", TlsAlloc());
    put_line("heap", (unsigned)HeapCreate(0, 0, 0));
    void* block = HeapAlloc((HANDLE)1, 0, 100);
    put_line("heap size", HeapSize((HANDLE)1, 0, block));
    put_line("global free", (unsigned)GlobalFree(GlobalAlloc(0, 8)));
}

static void modules(void) {
    put_line_hex("program", (unsigned)GetModuleHandleA(0));
    put_line_hex("dll", (unsigned)GetModuleHandleA("K32DLL"));
    put_line_hex("dll by path", (unsigned)GetModuleHandleA("C:\\GAME\\k32dll.DLL"));
    put_line_hex("kernel32", (unsigned)GetModuleHandleA("kernel32.dll"));
    put_line_hex("kernel32 export", (unsigned)GetProcAddress(GetModuleHandleA("kernel32.dll"), "ExitProcess"));
    static const HMODULE handles[] = {0, (HMODULE)0x2000000, (HMODULE)0x3000000, (HMODULE)0x1234};
    for (unsigned i = 0; i < 4; ++i) {
        fill_bytes(text, 0, 64);
        put_line("file name", GetModuleFileNameA(handles[i], text, 260));
        put(text);
        put("\n");
    }
    HMODULE dll = LoadLibraryA("k32dll");
    unsigned (*count)(void) = (void*)GetProcAddress(dll, "attach_count");
    unsigned (*reason)(void) = (void*)GetProcAddress(dll, "entry_reason");
    HMODULE (*entry_module)(void) = (void*)GetProcAddress(dll, "entry_module");
    put_line_hex("loaded", (unsigned)dll);
    put_line("attaches", count());
    put_line("reason", reason());
    put_line_hex("module", (unsigned)entry_module());
    put_line_hex("loaded again", (unsigned)LoadLibraryA("K32DLL.DLL"));
    put_line("attaches", count());
    put_line_hex("not loaded", (unsigned)LoadLibraryA("other.dll"));
    put_line("by name and by ordinal", GetProcAddress(dll, "answer") == GetProcAddress(dll, (LPCSTR)7));
    put_line("free", FreeLibrary(dll));
    put_line("attaches", count());
}

static void version(void) {
    put_line_hex("version", GetVersion());
    OSVERSIONINFOA v;
    fill_bytes(&v, 0xCC, sizeof v);
    v.dwOSVersionInfoSize = 148;
    put_line("version", GetVersionExA(&v));
    put_line("size", v.dwOSVersionInfoSize);
    put_line("major", v.dwMajorVersion);
    put_line("minor", v.dwMinorVersion);
    put_line("build", v.dwBuildNumber);
    put_line("platform", v.dwPlatformId);
    put_line_hex("service pack", (unsigned char)v.szCSDVersion[0] | (unsigned char)v.szCSDVersion[1] << 8);
}

static void environment(void) {
    char* line = GetCommandLineA();
    put("command line ");
    put(line);
    put("\n");
    put_line("the same again", GetCommandLineA() == line);
    WCHAR* wide = GetCommandLineW();
    put("wide command line ");
    unsigned i = 0;
    for (; wide[i]; ++i) text[i] = (char)wide[i];
    put_n(text, i);
    put("\n");
    char* block = GetEnvironmentStrings();
    put("environment ");
    put_bytes(block, 4);
    put("\n");
    put_line("wide, the same block", (char*)GetEnvironmentStringsW() == block);
    put_line("set a variable", SetEnvironmentVariableA("K32", "1"));
    put("environment ");
    put_bytes(GetEnvironmentStrings(), 2);
    put("\n");
    put_line("free", FreeEnvironmentStringsA(block));
}

static void locale(void) {
    put_line("ansi code page", GetACP());
    put_line("oem code page", GetOEMCP());
    put_line_hex("user locale", GetUserDefaultLCID());
    put_line_hex("system language", GetSystemDefaultLangID());
    put_line("valid code page", IsValidCodePage(12345));
    put_line("valid locale", IsValidLocale(0x999, 0));
    SetLastError(0);
    fill_bytes(text, 'x', 8);
    put_line("locale information", GetLocaleInfoA(0x409, LOCALE_SENGLANGUAGE, text, 8));
    put_line("error", GetLastError());
    put_n(text, 8);
    put("\n");
    WORD types[4];
    GetStringTypeA(0x409, CT_CTYPE1, "\t\xE9\xC9", 3, types);
    put("types ");
    put_hex(types[0]);
    put(" ");
    put_hex(types[1]);
    put(" ");
    put_hex(types[2]);
    put("\n");
    put_line("compare a B", CompareStringA(0x409, 0, "a", -1, "B", -1));
    put_line("compare small and capital e acute ignoring case", CompareStringA(0x409, NORM_IGNORECASE, "\xE9", -1, "\xC9", -1));
    put_line("compare times and divided by ignoring case", CompareStringA(0x409, NORM_IGNORECASE, "\xD7", -1, "\xF7", -1));
    char s[8];
    put_line("upper", LCMapStringA(0x409, LCMAP_UPPERCASE, "\xE9z", -1, s, 8));
    put("upper ");
    put_bytes(s, 3);
    put("\n");
    WCHAR euro[2] = {0x20AC, 0x0141};
    put_line("to bytes", WideCharToMultiByte(1252, 0, euro, 2, s, 8, 0, 0));
    put("to bytes ");
    put_bytes(s, 2);
    put("\n");
    put_line("size with the NUL", MultiByteToWideChar(1252, 0, "abc", -1, 0, 0));
    WCHAR w[4] = {1, 1, 1, 1};
    put_line("into two units", MultiByteToWideChar(1252, 0, "abc", -1, w, 2));
    put("units ");
    put_bytes(w, 8);
    put("\n");
}

static void mends(void) {
    DWORD n = 77;
    write_file("MEND.TXT", "mend");
    HANDLE h = open_file("MEND.TXT", GENERIC_READ, OPEN_EXISTING);
    put_line("write through a handle for reading", WriteFile(h, "x", 1, &n, 0));
    put_line("written", n);
    SetFilePointer(h, 2, 0, FILE_BEGIN);
    put_line("resize through a handle for reading", SetEndOfFile(h));
    CloseHandle(h);
    put_file("MEND.TXT:", "MEND.TXT");

    fill_bytes(text, 'x', 16);
    put_line("current folder into 7 bytes", GetCurrentDirectoryA(7, text));
    put_n(text, 8);
    put("\n");
    fill_bytes(text, 'x', 16);
    SetLastError(0);
    put_line("module file name into 10 bytes", GetModuleFileNameA(0, text, 10));
    put_line("error", GetLastError());
    put_bytes(text, 11);
    put("\n");
    DWORD sectors = 0;
    put_line("free space, some pointers null", GetDiskFreeSpaceA(0, &sectors, 0, 0, 0));
    put_line("sectors per cluster", sectors);

    SetLastError(0);
    put_line_hex("virtual memory into the stack", (unsigned)VirtualAlloc(0, 0x10000000, MEM_COMMIT, PAGE_READWRITE));
    put_line("error", GetLastError());
    put_line_hex("virtual memory below it", (unsigned)VirtualAlloc(0, 0x10000, MEM_COMMIT, PAGE_READWRITE));

    SetLastError(0);
    put_line("tls slot never given", (unsigned)TlsGetValue(99));
    put_line("error", GetLastError());
    SetLastError(0);
    put_line("tls slot never given, set", TlsSetValue(99, (void*)1));
    put_line("error", GetLastError());

    WORD types[4] = {1, 1, 1, 1};
    GetStringTypeA(0x409, CT_CTYPE1, "a", -1, types);
    put("types of a and its NUL ");
    put_bytes(types, 8);
    put("\n");

    put_line("delete beside the game folder", DeleteFileA("D:\\BESIDE.TXT"));
    put_line("copy over beside the game folder", CopyFileA("DATA\\X.DAT", "D:\\BESIDE.TXT", FALSE));
    put_line("move from beside the game folder", MoveFileA("D:\\BESIDE.TXT", "MOVED.TXT"));
    put_line("remove the game folder", RemoveDirectoryA("C:\\GAME"));
    put_line("remove the game folder by ..", RemoveDirectoryA("DATA\\..\\.."));
    put_line("move the game folder", MoveFileA("C:\\GAME", "ELSEWHERE"));
    put_line("delete a folder", DeleteFileA("DATA"));
    put_file("D:\\BESIDE.TXT:", "D:\\BESIDE.TXT");

    char s[16];
    lstrcpyA(s, "ab");
    put_line("append a string to itself", lstrcatA(s, s) == s);
    put(s);
    put("\n");
    lstrcpyA(s, "\xE9t\xE9");
    put("copied ");
    put_bytes(s, 4);
    put("\n");

    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("caf*", &found);
    put("found ");
    put_bytes(found.cFileName, text_length(found.cFileName));
    put("\n");
    FindClose(search);
    lstrcpyA(s, found.cFileName);
    search = FindFirstFileA(s, &found);
    put_line("found again by that name", search != INVALID_HANDLE_VALUE);
    FindClose(search);
    put_file("opened by that name:", s);
    search = FindFirstFileA("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", &found);
    put_line("many stars", search != INVALID_HANDLE_VALUE);
}

static void time(void) {
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    put_system_time("system", &utc);
    put_system_time("local", &local);
}

typedef void (*Section)(void);
static const struct {
    const char* name;
    Section run;
} sections[] = {
    {"folder", folder},     {"drives", drives},     {"volumes", volumes},         {"disc", disc},
    {"dispositions", dispositions}, {"copymove", copy_and_move}, {"search", search}, {"records", records},
    {"handles", handles},   {"numbers", numbers},   {"modules", modules},         {"version", version},
    {"environment", environment}, {"locale", locale}, {"mends", mends},          {"time", time},
};

static DWORD WINAPI thread_main(LPVOID unused) { return 0; }

void mainCRTStartup(void) {
    const char* line = GetCommandLineA();
    while (*line && *line != ' ') ++line;
    while (*line == ' ') ++line;
    put("begin ");
    put(line);
    put("\n");
    for (unsigned i = 0; i < sizeof sections / sizeof sections[0]; ++i)
        if (same_text(line, sections[i].name)) sections[i].run();
    if (same_text(line, "exit3")) ExitProcess(3);
    if (same_text(line, "exitneg")) ExitProcess(0xFFFFFFFF);
    if (same_text(line, "exit256")) ExitProcess(256);
    if (same_text(line, "terminate")) TerminateProcess(GetCurrentProcess(), 5);
    if (same_text(line, "thread")) CreateThread(0, 0, thread_main, 0, 0, 0);
    put("end ");
    put(line);
    put("\n");
    ExitProcess(0);
}

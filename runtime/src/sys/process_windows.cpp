#include "sys/process.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

// TerminateProcess, not ExitProcess: the latter would still run the DLLs'
// detach code, with their static destructors, after ending the other
// threads wherever they were.
void end_process_now(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    for (;;) Sleep(INFINITE);
}

void wait_forever() {
    for (;;) Sleep(INFINITE);
}

namespace {

// Writes the whole line to the handle: as UTF-16 to a console, as bytes to
// anything else.
void write_line_to(HANDLE handle, std::string_view line) {
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const int length = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), length);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!line.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written == 0) return;
        line.remove_prefix(written);
    }
}

}  // namespace

// The C library's lock on the streams keeps back only the prints that go
// through it, and not under every C library: another thread's line may
// still be written after the last one.  So once the streams are flushed,
// standard output and error (their descriptors and the process's handles)
// are pointed at NUL, where whatever is printed later goes, and the last
// line is written through a handle kept of standard output.
void print_last_line(std::string_view line) {
    _lock_file(stdout);
    _lock_file(stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    const HANDLE process = GetCurrentProcess();
    HANDLE kept = INVALID_HANDLE_VALUE;
    const auto out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    if (out != INVALID_HANDLE_VALUE && !DuplicateHandle(process, out, process, &kept, 0, FALSE, DUPLICATE_SAME_ACCESS))
        kept = INVALID_HANDLE_VALUE;
    // Where no handle could be kept the line goes where it would have gone.
    if (kept == INVALID_HANDLE_VALUE) {
        if (!line.empty()) std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return;
    }
    const int nul = _open("NUL", _O_WRONLY | _O_BINARY);
    if (nul != -1) {
        _dup2(nul, _fileno(stdout));
        _dup2(nul, _fileno(stderr));
    }
    const HANDLE nul_handle = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
    if (nul_handle != INVALID_HANDLE_VALUE) {
        SetStdHandle(STD_OUTPUT_HANDLE, nul_handle);
        SetStdHandle(STD_ERROR_HANDLE, nul_handle);
    }
    if (!line.empty()) write_line_to(kept, line);
}

void prepare_standard_streams() {
    SetConsoleOutputCP(CP_UTF8);
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Standard output written to a file or a pipe would otherwise be written
    // in blocks, and a killed run would lose every line since the last one;
    // Windows' C library has no line buffering (it buffers fully instead),
    // and each line is written by one call anyway.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

bool standard_output_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

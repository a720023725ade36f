#include "sys/process.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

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

#include "sys/process.h"

#include <windows.h>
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

void show_utf8_on_console() { SetConsoleOutputCP(CP_UTF8); }

bool standard_output_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

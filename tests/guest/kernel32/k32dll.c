/* The DLL of the kernel32 test programs: it counts its process attaches and
   remembers what its entry point was given. */
#include <windows.h>

static unsigned attaches, last_reason, last_reserved;
static HINSTANCE last_module;

BOOL WINAPI DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) ++attaches;
    last_reason = reason;
    last_reserved = (unsigned)reserved;
    last_module = module;
    return TRUE;
}

unsigned attach_count(void) { return attaches; }
unsigned entry_reason(void) { return last_reason; }
unsigned entry_reserved(void) { return last_reserved; }
HINSTANCE entry_module(void) { return last_module; }
unsigned answer(void) { return 42; }

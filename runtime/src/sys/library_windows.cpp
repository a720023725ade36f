#include "sys/library.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "sys/windows_text.h"

const char* const FLUIDSYNTH_LIBRARY = "libfluidsynth-3.dll";

void* open_library(const char* name, const char*& why) {
    // The current folder is no place to look for a library: take it out of
    // the search (the program's folder, the system's and PATH remain).
    static std::once_flag safe_search;
    std::call_once(safe_search, [] { SetDllDirectoryW(L""); });
    HMODULE library = LoadLibraryW(wide_from_utf8(name).c_str());
    static thread_local std::string reason;
    reason = library ? std::string() : windows_error_text(GetLastError());
    why = reason.c_str();
    return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

#include "sys/library.h"

#include <windows.h>

#include <cstring>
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
    const DWORD error = GetLastError();
    // Named as the system's loader names it elsewhere ("name: reason").
    static thread_local std::string reason;
    reason.clear();
    if (library == nullptr) {
        // The system's text may stand for the file by "%1".
        std::string text = windows_error_text(error);
        for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + std::strlen(name)))
            text.replace(at, 2, name);
        reason = std::string(name) + ": " + text;
    }
    why = reason.c_str();
    return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

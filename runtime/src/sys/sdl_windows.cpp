#include "sys/sdl.h"

#include "sys/library.h"

// The real SDL3 only: Windows has it, so there is no layer here.
void* sdl_library() {
    // The system counts references, so loading on every call hands back the
    // same library; nothing is ever unloaded.
    const char* why = nullptr;
    return open_library("SDL3.dll", why);
}

void* sdl_symbol(void* library, const char* name) {
    if (library == nullptr) return nullptr;
    return library_symbol(library, name);
}

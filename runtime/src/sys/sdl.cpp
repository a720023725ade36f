#include "sys/sdl.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include "sys/fatal.h"

void* sdl_library() {
    // The system counts references, so loading on every call hands back the
    // same library; nothing is ever unloaded.
    if (void* real = dlopen("libSDL3.so.0", RTLD_NOW | RTLD_GLOBAL)) return real;
    return sdl3_layer_library();
}

void* sdl_symbol(void* library, const char* name) {
    if (library == nullptr) return nullptr;
    if (library == sdl3_layer_library()) return sdl3_layer_symbol(name);
    return dlsym(library, name);
}

void* require_sdl_symbol(void* library, const char* name) {
    void* address = sdl_symbol(library, name);
    if (address == nullptr) fatal_error(fmt::format("this SDL3 has no {}", name));
    return address;
}

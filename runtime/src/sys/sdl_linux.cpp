#include "sys/sdl.h"

#include <dlfcn.h>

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

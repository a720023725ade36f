#include "sys/sdl.h"

#include <dlfcn.h>

#include <fmt/format.h>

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

std::optional<std::string> sdl_missing_reason() {
    if (dlopen("libSDL3.so.0", RTLD_NOW | RTLD_GLOBAL) != nullptr) return std::nullopt;
    const std::string sdl3 = dlerror();
    if (sdl3_layer_library() != nullptr) return std::nullopt;
    // The layer's SDL2 is missing, or too old (which the layer has said).
    if (dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL) == nullptr)
        return fmt::format("SDL3 can't be loaded ({}; for the layer over SDL2: {})", sdl3, dlerror());
    return fmt::format("SDL3 can't be loaded ({}; SDL2 is too old for the layer over it)", sdl3);
}

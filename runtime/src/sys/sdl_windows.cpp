#include "sys/sdl.h"

#include <fmt/format.h>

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

std::optional<std::string> sdl_missing_reason() {
    const char* why = nullptr;
    if (open_library("SDL3.dll", why) != nullptr) return std::nullopt;
    return fmt::format("SDL3 can't be loaded ({})", why);
}

#include "sys/sdl.h"

#include <fmt/format.h>

#include "sys/fatal.h"

void* require_sdl_symbol(void* library, const char* name) {
    void* address = sdl_symbol(library, name);
    if (address == nullptr) fatal_error(fmt::format("this SDL3 has no {}", name));
    return address;
}

std::string sdl_error(void* library) {
    using GetError = const char* (*)();
    auto get_error = reinterpret_cast<GetError>(sdl_symbol(library, "SDL_GetError"));
    const char* text = get_error ? get_error() : nullptr;
    return text ? text : "";
}

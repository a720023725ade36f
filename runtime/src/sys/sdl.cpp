#include "sys/sdl.h"

#include <fmt/format.h>

#include "sys/fatal.h"

void* require_sdl_symbol(void* library, const char* name) {
    void* address = sdl_symbol(library, name);
    if (address == nullptr) fatal_error(fmt::format("this SDL3 has no {}", name));
    return address;
}

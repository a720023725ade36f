// SDL3, looked up by name at run time.  When no SDL3 library can be loaded,
// our own SDL3 layer over SDL2 answers instead; users can't tell the two apart.
#pragma once

#include <optional>
#include <string>

// The SDL3 library, or null when neither SDL3 nor the layer can be had.
void* sdl_library();
// Why sdl_library() gives null, in words that name the library and give the
// system's reason ("SDL3 can't be loaded (SDL3.dll: ...)"); nothing when it
// gives a library.
std::optional<std::string> sdl_missing_reason();
// The function of that name, or null when the library has none.
void* sdl_symbol(void* library, const char* name);

// The function, or the fatal error "this SDL3 has no {name}": for the
// functions without which a window cannot work.
void* require_sdl_symbol(void* library, const char* name);

// SDL's own text for its last failure (SDL_GetError), or "" when the
// library has no SDL_GetError: the reason printed when a window can't be
// opened.
std::string sdl_error(void* library);

// The SDL3 layer over SDL2 (sys/sdl3_layer): its library handle (null when
// SDL2 can't be loaded either) and its functions by SDL3 name.
void* sdl3_layer_library();
void* sdl3_layer_symbol(const char* name);

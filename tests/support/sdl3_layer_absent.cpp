// Windows has the real SDL3 and no layer over SDL2: for the tests that ask
// for the layer, it isn't there (sdl3_layer_library() is null), and they
// take the SDL in use instead.
#include <cstdint>

#include "sys/sdl.h"

void* sdl3_layer_library() { return nullptr; }
void* sdl3_layer_symbol(const char*) { return nullptr; }

namespace sdl3_layer {
uint8_t font_row(char32_t, unsigned) { return 0; }
}  // namespace sdl3_layer

// Seam until the SDL3 layer over SDL2 lands: without a real SDL3 there is no
// SDL at all.
#include "sys/sdl.h"

void* sdl3_layer_library() { return nullptr; }
void* sdl3_layer_symbol(const char*) { return nullptr; }

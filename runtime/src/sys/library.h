// Shared libraries the runtime loads by name when it first needs them, so
// that a program that never uses one doesn't pay for loading it (and all
// that it links) at its start.
#pragma once

// The library, or null with the system's reason in `why` (naming the
// library first, as "name: reason").
void* open_library(const char* name, const char*& why);
// The function or object of that name, or null.
void* library_symbol(void* library, const char* name);

// The file name of FluidSynth's library on this system.
extern const char* const FLUIDSYNTH_LIBRARY;

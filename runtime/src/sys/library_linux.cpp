#include "sys/library.h"

#include <dlfcn.h>

const char* const FLUIDSYNTH_LIBRARY = "libfluidsynth.so.3";

void* open_library(const char* name, const char*& why) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    why = library ? "" : dlerror();
    return library;
}

void* library_symbol(void* library, const char* name) { return dlsym(library, name); }

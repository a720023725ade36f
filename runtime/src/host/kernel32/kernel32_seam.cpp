// Seam until kernel32's functions land: no name is served yet.
#include "host/kernel32/kernel32.h"

HleHandler resolve_kernel32(std::string_view) { return nullptr; }

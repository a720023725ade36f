// Seam until user32's and gdi32's functions land: no name is served yet.
#include "host/user32/user32.h"

HleHandler resolve_user32(std::string_view) { return nullptr; }
HleHandler resolve_gdi32(std::string_view) { return nullptr; }

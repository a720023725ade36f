// user32.dll and gdi32.dll for a Windows guest program.
#pragma once

#include <string_view>

#include "cpu/guest_context.h"

// Handlers by exact name; null for names the runtime doesn't serve.
HleHandler resolve_user32(std::string_view function);
HleHandler resolve_gdi32(std::string_view function);

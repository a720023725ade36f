// kernel32.dll for a Windows guest program.
#pragma once

#include <string_view>

#include "cpu/guest_context.h"

// The handler of a kernel32 function, by exact name; null for names the
// runtime doesn't serve.
HleHandler resolve_kernel32(std::string_view function);

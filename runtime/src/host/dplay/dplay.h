// dplayx.dll: DirectPlay answers that no network session and no lobby
// exist, so a program falls back to its own set-up.
#pragma once

#include <string_view>

#include "cpu/guest_context.h"

// The handler of an ordinal ("#1", "#2", "#4"); null for any other name.
HleHandler resolve_dplayx(std::string_view function);

// The sk_3dfx_1_1 edition module: the translated code of SK_3DFX.EXE (English CD 1.1.0) and
// the digest of the file it was translated from.
#pragma once

#include <string_view>

#include "cpu/guest_context.h"

namespace sk_3dfx_1_1 {
extern const RoutineTable routine_table;
// SHA-256 of the executable, 64 lower-case hexadecimal digits; empty when
// the module holds no translated code.
extern const std::string_view file_digest;
}  // namespace sk_3dfx_1_1

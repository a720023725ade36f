// The sk_de edition module: the translated code of SK.EXE of the edition
// "German CD 1.0.1", and the digest of the file it was translated from.
#pragma once

#include "cpu/guest_context.h"

namespace sk_de {
// Every address at which the translated code can be entered, with its routine.
extern const RoutineTable routine_table;
// SHA-256 of the file the module was translated from, 64 lower-case
// hexadecimal digits; empty when the module holds no translated code.
extern const char file_sha256[];
}  // namespace sk_de

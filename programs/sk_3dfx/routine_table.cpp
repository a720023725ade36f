// Seam until the translator builds this module from the user's own SK_3DFX.EXE
// of the edition "version 1.23 (patched)": this build was configured without
// the game's files, so the module holds no translated code and no digest, and
// start-up says so when this edition's file is found.
#include "sk_3dfx.h"

namespace sk_3dfx {
const RoutineTable routine_table{};
const char file_sha256[] = "";
}  // namespace sk_3dfx

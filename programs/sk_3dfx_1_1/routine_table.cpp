// Seam until the translator builds this module from the user's own SK_3DFX.EXE
// of the edition "English CD 1.1.0": this build was configured without the
// game's files, so the module holds no translated code and no digest, and
// start-up says so when this edition's file is found.
#include "sk_3dfx_1_1.h"

namespace sk_3dfx_1_1 {
const RoutineTable routine_table{};
const char file_sha256[] = "";
}  // namespace sk_3dfx_1_1

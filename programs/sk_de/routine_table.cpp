// Seam until the translator builds this module from the user's own SK.EXE of
// the edition "German CD 1.0.1": this build was configured without the game's
// files, so the module holds no translated code and no digest, and start-up
// says so when this edition's file is found.
#include "sk_de.h"

namespace sk_de {
const RoutineTable routine_table{};
const char file_sha256[] = "";
}  // namespace sk_de

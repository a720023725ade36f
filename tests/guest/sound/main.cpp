// The runner of the sound test programs: the runtime with a game descriptor
// of its own, one edition per program, each at a load base of its own.
#include "dsplay_module.h"
#include "loader/descriptor.h"
#include "loader/startup.h"
#include "mmplay_module.h"
#include "support/runner_descriptor.h"
#include "sys/process.h"

namespace {

const EditionFile EDITION_FILES[] = {
    {"DSPLAY.EXE", dsplay_module::file_sha256, "DirectSound program", 0x1000000, true},
    {"MMPLAY.EXE", mmplay_module::file_sha256, "winmm program", 0x2000000, true},
};
const RoutineTable ROUTINE_TABLES[] = {dsplay_module::routine_table, mmplay_module::routine_table};

}  // namespace

int main(int argc, char** argv) {
    static const GameDescriptor d =
        runner_descriptor("sound test", "the sound test programs", "DSPLAY.EXE", EDITION_FILES, ROUTINE_TABLES);
    runtime_main(d, argc, argv);
    process_exit(0);
}

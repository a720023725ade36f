// The runner of the DOS test program: the runtime with a game descriptor of
// its own, whose one edition is the translated test program.
#include "dos_test_module.h"
#include "loader/descriptor.h"
#include "loader/startup.h"
#include "support/runner_descriptor.h"
#include "sys/process.h"

namespace {

const EditionFile EDITION_FILES[] = {
    {"DOSTEST.EXE", dos_test_module::file_sha256, "DOS test program", 0x1000000, true},
};
const RoutineTable ROUTINE_TABLES[] = {dos_test_module::routine_table};

const GameDescriptor DESCRIPTOR = runner_descriptor("DOS test", "the DOS test program", "DOSTEST.EXE",
                                                     EDITION_FILES, ROUTINE_TABLES);

}  // namespace

int main(int argc, char** argv) {
    runtime_main(DESCRIPTOR, argc, argv);
    process_exit(0);
}

// The launcher's runner: the runtime with the launcher tests' descriptor,
// whose two editions are the translated test programs of tests/guest/launcher.
#include "launcher_fixture.h"
#include "loader/startup.h"
#include "sys/process.h"
#include "tarn_a_module.h"
#include "tarn_b_module.h"

namespace {

const EditionFile EDITION_FILES[] = {
    {"TARNA.EXE", tarn_a_module::file_sha256, "Edition A", 0x1000000, true},
    {"TARNB.EXE", tarn_b_module::file_sha256, "Edition B", 0x2000000, true},
};
const RoutineTable ROUTINE_TABLES[] = {tarn_a_module::routine_table, tarn_b_module::routine_table};

const GameDescriptor DESCRIPTOR = [] {
    GameDescriptor d = launcher_test::kDescriptor;
    d.edition_files = EDITION_FILES;
    d.routine_tables = ROUTINE_TABLES;
    return d;
}();

}  // namespace

int main(int argc, char** argv) {
    runtime_main(DESCRIPTOR, argc, argv);
    process_exit(0);
}

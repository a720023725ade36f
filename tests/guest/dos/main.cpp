// The runner of the DOS test program: the runtime with a game descriptor of
// its own, whose one edition is the translated test program.
#include "dos_test_module.h"
#include "loader/descriptor.h"
#include "loader/startup.h"
#include "sys/process.h"

namespace {

const EditionFile EDITION_FILES[] = {
    {"DOSTEST.EXE", dos_test_module::file_sha256, "DOS test program", 0x1000000, true},
};
const RoutineTable ROUTINE_TABLES[] = {dos_test_module::routine_table};

const GameDescriptor DESCRIPTOR{
    .title = "DOS test",
    .version = "test",
    .description = "the DOS test program",
    .default_command = "DOSTEST.EXE",
    .advanced_options = {},
    .renderers = {},
    .languages = {},
    .mod_options = {},
    .edition_files = EDITION_FILES,
    .routine_tables = ROUTINE_TABLES,
    .icon = {},
    .cd_audio_sources = {},
    .registry_defaults = {},
    .volume_label = {},
    .disc_folders = {},
    .cd_track_starts = {},
    .rebuild_hint = "build the tests again",
};

}  // namespace

int main(int argc, char** argv) {
    runtime_main(DESCRIPTOR, argc, argv);
    process_exit(0);
}

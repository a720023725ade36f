// The runner of the kernel32 test programs: the runtime with a game
// descriptor of its own, whose two editions are each program with its DLL,
// and which has a CD volume label and a disc folder, so that D: exists.
#include "k32def_module.h"
#include "k32dll_module.h"
#include "k32win_module.h"
#include "loader/descriptor.h"
#include "loader/startup.h"
#include "support/runner_descriptor.h"
#include "sys/process.h"

namespace {

const EditionFile EDITION_FILES[] = {
    {"K32WIN.EXE", k32win_module::file_sha256, "kernel32 Windows program", 0x1000000, true},
    {"K32DLL.DLL", k32dll_module::file_sha256, "kernel32 DLL", 0x3000000, false},
    {"K32DEF.EXE", k32def_module::file_sha256, "kernel32 defined answers", 0x2000000, true},
    {"K32DLL.DLL", k32dll_module::file_sha256, "kernel32 DLL", 0x3000000, false},
};
const RoutineTable ROUTINE_TABLES[] = {k32win_module::routine_table, k32def_module::routine_table,
                                       k32dll_module::routine_table};
constexpr std::string_view DISC_FOLDERS[] = {"DISC"};

GameDescriptor descriptor() {
    GameDescriptor d = runner_descriptor("kernel32 test", "the kernel32 test programs", "K32WIN.EXE", EDITION_FILES,
                                         ROUTINE_TABLES);
    d.volume_label = "K32DISC";
    d.disc_folders = DISC_FOLDERS;
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    static const GameDescriptor d = descriptor();
    runtime_main(d, argc, argv);
    process_exit(0);
}

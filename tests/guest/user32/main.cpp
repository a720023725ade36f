// The runner of the user32 test programs: the runtime with a game descriptor
// of its own, one edition per program, each at a load base of its own.
#include "loader/descriptor.h"
#include "loader/startup.h"
#include "support/runner_descriptor.h"
#include "sys/process.h"
#include "u32fixed_module.h"
#include "u32fmt_module.h"
#include "u32gdi_module.h"
#include "u32res_module.h"
#include "u32time_module.h"
#include "u32win_module.h"

namespace {

const EditionFile EDITION_FILES[] = {
    {"U32WIN.EXE", u32win_module::file_sha256, "window program", 0x1000000, true},
    {"U32RES.EXE", u32res_module::file_sha256, "resource program", 0x2000000, true},
    {"U32TIME.EXE", u32time_module::file_sha256, "timer program", 0x3000000, true},
    {"U32GDI.EXE", u32gdi_module::file_sha256, "GDI program", 0x4000000, true},
    {"U32FMT.EXE", u32fmt_module::file_sha256, "wsprintf program", 0x5000000, true},
    {"U32FIXED.EXE", u32fixed_module::file_sha256, "resource program without relocations", 0x400000, true},
};
const RoutineTable ROUTINE_TABLES[] = {u32win_module::routine_table, u32res_module::routine_table,
                                       u32time_module::routine_table, u32gdi_module::routine_table,
                                       u32fmt_module::routine_table, u32fixed_module::routine_table};

}  // namespace

int main(int argc, char** argv) {
    static const GameDescriptor d =
        runner_descriptor("user32 test", "the user32 test programs", "U32WIN.EXE", EDITION_FILES, ROUTINE_TABLES);
    runtime_main(d, argc, argv);
    process_exit(0);
}

// The runner of the DirectX test programs: the runtime with a game
// descriptor of its own, one edition per program, each at a load base of its
// own.
#include "dxdib_module.h"
#include "dxdraw_module.h"
#include "dxinput_module.h"
#include "loader/descriptor.h"
#include "loader/startup.h"
#include "support/runner_descriptor.h"
#include "sys/process.h"

namespace {

const EditionFile EDITION_FILES[] = {
    {"DXDRAW.EXE", dxdraw_module::file_sha256, "DirectDraw program", 0x1000000, true},
    {"DXDIB.EXE", dxdib_module::file_sha256, "DrawDib program", 0x2000000, true},
    {"DXINPUT.EXE", dxinput_module::file_sha256, "DirectInput program", 0x3000000, true},
};
const RoutineTable ROUTINE_TABLES[] = {dxdraw_module::routine_table, dxdib_module::routine_table,
                                       dxinput_module::routine_table};

}  // namespace

int main(int argc, char** argv) {
    static const GameDescriptor d = runner_descriptor("directx test", "the DirectX test programs", "DXDRAW.EXE",
                                                      EDITION_FILES, ROUTINE_TABLES);
    runtime_main(d, argc, argv);
    process_exit(0);
}

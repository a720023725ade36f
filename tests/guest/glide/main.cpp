// The runner of the Glide test programs: the runtime with a game descriptor
// of its own, whose three editions are the translated test programs (the
// whole one and the two whose tables of names are broken), each in a 16 MiB
// window of its own.  The programs' gate jumps through a vector to an
// address that no program uses; the row for it is the runtime's call gate.
#include <vector>

#include "cpu/guest_context.h"
#include "glide/glide_gate.h"
#include "glide_test_module.h"
#include "glide_test_nonames_module.h"
#include "glide_test_notable_module.h"
#include "loader/descriptor.h"
#include "loader/startup.h"
#include "support/runner_descriptor.h"
#include "sys/process.h"

namespace {

constexpr uint32_t kGateService = 0x0F000000;

// The gate of the calling slot is where that slot's call instruction goes:
// the slot's return address is on top of the stack.
void gate_service(GuestContext& c) {
    const uint32_t slot = load_u32(c, c.esp) - 5;
    glide_gate(c, slot + 5 + static_cast<uint32_t>(guest_load<int32_t>(c, slot + 1)));
}

const RoutineEntry GATE_ROWS[] = {{kGateService, gate_service}};

const EditionFile EDITION_FILES[] = {
    {"GLIDTEST.EXE", glide_test_module::file_sha256, "Glide test program", 0x1000000, true},
    {"GLIDTEST.EXE@nonames", glide_test_nonames_module::file_sha256, "without Glide's names", 0x2000000, true},
    {"GLIDTEST.EXE@notable", glide_test_notable_module::file_sha256, "without Glide's table", 0x3000000, true},
};

}  // namespace

int main(int argc, char** argv) {
    const RoutineTable tables[] = {glide_test_module::routine_table, glide_test_nonames_module::routine_table,
                                   glide_test_notable_module::routine_table, RoutineTable{GATE_ROWS, 1}};
    const GameDescriptor descriptor =
        runner_descriptor("Glide test", "the Glide test programs", "GLIDTEST.EXE", EDITION_FILES, tables);
    runtime_main(descriptor, argc, argv);
    process_exit(0);
}

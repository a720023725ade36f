// The runner of the memory test program: the runtime with a descriptor of its
// own, whose one edition is the translated program, and two routines of its
// own at addresses the program calls.  The first notes the committed blocks;
// the second (EBX: the list of the blocks the program touched, ECX: their
// count) prints how many of those are committed now and how many others
// became committed meanwhile, and then, when RECOMP_TEST_HOST_FAULT is set,
// faults outside the guest's memory.
#include <algorithm>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "loader/descriptor.h"
#include "loader/startup.h"
#include "memory_test_module.h"
#include "support/runner_descriptor.h"
#include "sys/environment.h"
#include "sys/guest_memory.h"
#include "sys/process.h"

namespace {

std::vector<uint32_t> before;

void report_before(GuestContext& c) {
    before = committed_guest_blocks();
    hle_return(c, 0);
}

void report_after(GuestContext& c) {
    const std::vector<uint32_t> after = committed_guest_blocks();
    std::set<uint32_t> touched;
    for (uint32_t i = 0; i < c.ecx; ++i) touched.insert(load_u32(c, c.ebx + 4 * i));
    std::vector<uint32_t> fresh;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(fresh));
    std::size_t committed = 0;
    std::vector<uint32_t> others;
    for (uint32_t block : touched)
        if (std::binary_search(after.begin(), after.end(), block)) ++committed;
    for (uint32_t block : fresh)
        if (!touched.contains(block)) others.push_back(block);
    fmt::print("touched {} blocks: {} of them committed, {} other blocks committed\n", touched.size(), committed,
               others.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(others.size(), 10); ++i)
        fmt::print("  block {:#x} committed without a touch\n", others[i]);
    std::fflush(stdout);
    if (env_is_set("RECOMP_TEST_HOST_FAULT")) {
        // Host memory nobody mapped, far outside the guest's window.
        volatile uintptr_t nowhere = 16;
        *reinterpret_cast<volatile uint8_t*>(nowhere) = 1;
    }
    hle_return(c, 0);
}

const RoutineEntry OWN_ROUTINES[] = {{0x00F00000u, report_before}, {0x00F00010u, report_after}};

const EditionFile EDITION_FILES[] = {
    {"MEMTEST.EXE", memory_test_module::file_sha256, "memory test program", 0x1000000, true},
};
const RoutineTable ROUTINE_TABLES[] = {memory_test_module::routine_table, {OWN_ROUTINES, std::size(OWN_ROUTINES)}};

const GameDescriptor DESCRIPTOR = runner_descriptor("Memory test", "the memory test program", "MEMTEST.EXE",
                                                     EDITION_FILES, ROUTINE_TABLES);

}  // namespace

int main(int argc, char** argv) {
    runtime_main(DESCRIPTOR, argc, argv);
    process_exit(0);
}

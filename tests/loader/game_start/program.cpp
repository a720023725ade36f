// The start-up test program: the runtime with a descriptor of its own, whose
// editions are the fixture files (a PE program with its DLL, and a DOS/4GW
// program), and whose routine tables hold hand-written routines in the
// generated form for the fixtures' code.  The routines print what they see,
// so the tests can follow the run.
#include <fmt/format.h>

#include "cpu/cpu.h"
#include "fixture_layout.h"
#include "host/mod/host.h"
#include "loader/startup.h"
#include "sys/process.h"

namespace {
using namespace fixture;

// Labels and return addresses inside START.EXE's entry routine.
constexpr uint32_t kAfterAdd = start_entry + 0x0c;
constexpr uint32_t kAfterSecret = start_entry + 0x14;
constexpr uint32_t kAfterRegClose = start_entry + 0x1e;
constexpr uint32_t kCheckStray = start_entry + 0x2a;
constexpr uint32_t kLeave = start_entry + 0x36;
constexpr uint32_t kConsoleMode = start_entry + 0x40;
constexpr uint32_t kAfterConsoleMode = start_entry + 0x4c;
constexpr uint32_t kQuit = 0x200000, kStray = 0x200004;

// mainCRTStartup of START.EXE.
void start_main(GuestContext& c) {
    if (c.trace_routines) count_and_trace(c, start_entry);
    uint32_t label = start_entry;
    for (;;) {
        switch (label) {
        case start_entry:
            guest_push(c, 3);
            guest_push(c, 2);
            guest_push(c, kAfterAdd);
            dispatch_guest_call(c, load_u32(c, start_slot_msvcrt_add_numbers));
            if (c.next_eip != kAfterAdd) return;
            c.esp += 8;
            c.ebx = c.eax;
            guest_push(c, kAfterSecret);
            dispatch_guest_call(c, load_u32(c, start_slot_msvcrt_ordinal2));
            if (c.next_eip != kAfterSecret) return;
            c.eax += c.ebx;
            fmt::print("add_numbers(2, 3) + secret_number() = {}\n", c.eax);
            guest_push(c, c.eax);
            guest_push(c, kAfterRegClose);
            dispatch_guest_call(c, load_u32(c, start_slot_advapi32_RegCloseKey));
            if (c.next_eip != kAfterRegClose) return;
            fmt::print("RegCloseKey gave {}, the command line is \"{}\"\n", c.eax, c.host->command_line);
            c.zf = load_u32(c, kQuit) == 0;
            label = c.zf ? kCheckStray : kLeave;
            break;
        case kCheckStray:
            if (load_u32(c, kStray) == 0) {
                label = kConsoleMode;
                break;
            }
            store_u32(c, c.esp, 0x2222);
            label = kLeave;
            break;
        case kLeave:
            c.next_eip = guest_pop(c);
            return;
        case kConsoleMode:
            guest_push(c, 100);
            guest_push(c, 440);
            guest_push(c, kAfterConsoleMode);
            dispatch_guest_call(c, load_u32(c, start_slot_kernel32_GetConsoleMode));
            if (c.next_eip != kAfterConsoleMode) return;
            label = kLeave;
            break;
        default:
            return dispatch_guest_call(c, label);
        }
    }
}

// DllMainCRTStartup@12 of msvcrt.dll.
void msvcrt_main(GuestContext& c) {
    if (c.trace_routines) count_and_trace(c, msvcrt_entry);
    fmt::print("msvcrt.dll started with {:#x}, {}, {}\n", stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3));
    c.eax = 1;
    c.next_eip = guest_pop(c);
    c.esp += 12;
}

void msvcrt_add_numbers(GuestContext& c) {
    if (c.trace_routines) count_and_trace(c, msvcrt_export_add_numbers);
    c.eax = stack_arg(c, 1) + stack_arg(c, 2);
    c.next_eip = guest_pop(c);
}

void msvcrt_secret_number(GuestContext& c) {
    if (c.trace_routines) count_and_trace(c, msvcrt_export_ordinal2);
    c.eax = 40;
    c.next_eip = guest_pop(c);
}

// _start of PROGRAM.LE: DOS function 4Ch with exit code 7.
void program_start(GuestContext& c) {
    if (c.trace_routines) count_and_trace(c, program_entry);
    c.eax = (c.eax & 0xFFFF0000u) | 0x4C07u;
    soft_interrupt(c, 0x21);
    c.next_eip = guest_pop(c);
}

const RoutineEntry start_rows[] = {{start_entry, start_main}};
const RoutineEntry msvcrt_rows[] = {
    {msvcrt_entry, msvcrt_main},
    {msvcrt_export_add_numbers, msvcrt_add_numbers},
    {msvcrt_export_ordinal2, msvcrt_secret_number},
};
const RoutineEntry program_rows[] = {{program_entry, program_start}};
const RoutineTable tables[] = {{start_rows, 1}, {msvcrt_rows, 3}, {program_rows, 1}};

const EditionFile files[] = {
    {"START.EXE", start_digest, "Windows fixture", 0x1000000, true},
    {"MSVCRT.DLL", msvcrt_digest, "", 0x1800000, false},
    {"PROGRAM.LE", program_digest, "DOS fixture", 0x3000000, true},
};
const Renderer renderers[] = {{"START.EXE", "Windows"}, {"PROGRAM.LE", "DOS"}};
const AdvancedOption advanced[] = {
    {"quit", kQuit, "advanced: Return from the entry point"},
    {"stray", kStray, "advanced: Return elsewhere"},
    {"nosound", 0, "advanced: No sound"},
};
const std::string_view disc_folders[] = {"CD"};

const GameDescriptor descriptor{
    .title = "Teststart",
    .version = "1",
    .description = "the fixture programs",
    .default_command = "START.EXE -fixture",
    .advanced_options = advanced,
    .renderers = renderers,
    .languages = {},
    .mod_options = {},
    .edition_files = files,
    .routine_tables = tables,
    .icon = {},
    .cd_audio_sources = {},
    .registry_defaults = {},
    .volume_label = "TESTCD",
    .disc_folders = disc_folders,
    .cd_track_starts = {},
    .rebuild_hint = "build the fixtures",
    .edition_marks = {},
    .edition_mark_offsets = {},
    .files_folder = {},
};
}  // namespace

int main(int argc, char** argv) {
    runtime_main(descriptor, argc, argv);
    process_exit(0);
}

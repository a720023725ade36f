// kernel32's process: command line and environment, start-up record and
// version, identities, the end of the process, the last error, debug text,
// and the synchronisation objects of a program that has one thread.
#include <fmt/format.h>

#include "host/kernel32/kernel32_functions.h"
#include "host/mod/guest_strings.h"
#include "host/mod/heap.h"
#include "host/mod/host.h"
#include "host/mod/services.h"
#include "sys/process.h"

namespace kernel32 {
namespace {

// The command line (8-bit and UTF-16) and an empty environment block in
// guest memory, made on the first request and kept for the run.
void build_command_line(GuestContext& c) {
    Host& h = *c.host;
    if (h.guest_command_line_address != 0) return;
    const std::string text = guest_command_line(c);
    const auto characters = static_cast<uint32_t>(utf8_decode(text).size());
    h.guest_command_line_address = guest_alloc(c, characters + 1);
    write_guest_str(c, h.guest_command_line_address, text);
    h.guest_command_line_wide_address = guest_alloc(c, 2 * characters + 2);
    write_guest_wstr(c, h.guest_command_line_wide_address, text);
    h.guest_environment_address = guest_alloc(c, 4);
    store_u32(c, h.guest_environment_address, 0);
}

// Linux keeps only the low 8 bits of an exit code: a code that would become
// 0 there ends with 1, so that a failure never reads as success.
int host_exit_code(uint32_t code) { return code != 0 && (code & 0xFF) == 0 ? 1 : static_cast<int>(code & 0xFF); }

}  // namespace

void GetCommandLineA(GuestContext& c) {
    build_command_line(c);
    hle_return(c, c.host->guest_command_line_address);
}

void GetCommandLineW(GuestContext& c) {
    build_command_line(c);
    hle_return(c, c.host->guest_command_line_wide_address);
}

void GetEnvironmentStrings(GuestContext& c) {
    build_command_line(c);
    hle_return(c, c.host->guest_environment_address);
}

void GetEnvironmentStringsW(GuestContext& c) {
    build_command_line(c);
    hle_return(c, c.host->guest_environment_address);
}

// GetStartupInfoA(STARTUPINFOA): its size, and 0 in every other field.
void GetStartupInfoA(GuestContext& c) {
    const uint32_t record = stack_arg(c, 1);
    guest_memset(c, record, 68, 0);
    store_u32(c, record, 68);
    hle_return(c, 0, 1);
}

// Windows 4.10, of the Windows 95 family.
void GetVersion(GuestContext& c) { hle_return(c, 0xC0000A04u); }

// GetVersionExA(OSVERSIONINFOA): the size field stays as the caller set it.
void GetVersionExA(GuestContext& c) {
    const uint32_t record = stack_arg(c, 1);
    store_u32(c, record + 4, 4);
    store_u32(c, record + 8, 10);
    store_u32(c, record + 12, 1998);
    store_u32(c, record + 16, 1);  // VER_PLATFORM_WIN32_WINDOWS
    store_u8(c, record + 20, 0);
    hle_return(c, 1, 1);
}

void GetCurrentProcess(GuestContext& c) { hle_return(c, 0xFFFFFFFFu); }
void GetCurrentThread(GuestContext& c) { hle_return(c, 0xFFFFFFFEu); }

// ExitProcess(code)
void ExitProcess(GuestContext& c) {
    const uint32_t code = stack_arg(c, 1);
    process_exit(host_exit_code(code), fmt::format("the game exited with code {}\n", code));
}

// TerminateProcess(process, code), whatever process it names.
void TerminateProcess(GuestContext& c) {
    const uint32_t code = stack_arg(c, 2);
    process_exit(host_exit_code(code), fmt::format("the game ended itself with code {}\n", code));
}

void GetLastError(GuestContext& c) { hle_return(c, c.host->last_error); }

void SetLastError(GuestContext& c) {
    c.host->last_error = stack_arg(c, 1);
    hle_return(c, 0, 1);
}

// OutputDebugStringA(text): shown only while services are traced.
void OutputDebugStringA(GuestContext& c) {
    if (c.trace_services) {
        std::string text = read_guest_latin1(c, stack_arg(c, 1));
        while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) text.pop_back();
        fmt::print("  debug: {}\n", text);
    }
    hle_return(c, 0, 1);
}

// CreateMutexA(security, initial owner, name): a bare handle, never one that
// already existed.
void CreateMutexA(GuestContext& c) {
    c.host->last_error = 0;
    hle_return(c, c.host->new_handle(), 3);
}

// CreateEventA(security, manual reset, initial state, name)
void CreateEventA(GuestContext& c) { hle_return(c, c.host->new_handle(), 4); }

// One guest thread: the interlocked calls are plain read-modify-writes.
void InterlockedIncrement(GuestContext& c) {
    const uint32_t address = stack_arg(c, 1);
    const uint32_t value = load_u32(c, address) + 1;
    store_u32(c, address, value);
    hle_return(c, value, 1);
}

void InterlockedDecrement(GuestContext& c) {
    const uint32_t address = stack_arg(c, 1);
    const uint32_t value = load_u32(c, address) - 1;
    store_u32(c, address, value);
    hle_return(c, value, 1);
}

}  // namespace kernel32

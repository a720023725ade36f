#include "sys/faults.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include <fmt/format.h>

#include "sys/fatal.h"
#include "sys/process.h"

namespace {

// What the faulting thread hands the reporter.  A thread whose stack has
// overflowed can't format a report, so a thread that waits from the start
// makes every report; the faulting thread only fills this in and waits.
struct Fault {
    DWORD code = 0;
    uint64_t instruction = 0;
    uint64_t access = 0;   // for an access violation: 0 read, 1 write, 8 execute
    uint64_t address = 0;  // and the address it tried
    bool main = false;
};
Fault pending;
HANDLE report_wanted = nullptr;
DWORD reporter_id = 0;
DWORD main_id = 0;

bool is_fault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK:
            return true;
    }
    return false;
}

std::string fault_text(const Fault& f) {
    std::string what;
    switch (f.code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR: {
            const char* verb = f.access == 1 ? "writing" : f.access == 8 ? "executing" : "reading";
            what = fmt::format("{} {} address {:#x}",
                               f.code == EXCEPTION_ACCESS_VIOLATION ? "an access violation" : "a page that couldn't be read in",
                               verb, f.address);
            break;
        }
        case EXCEPTION_ILLEGAL_INSTRUCTION: what = "an illegal instruction"; break;
        case EXCEPTION_PRIV_INSTRUCTION: what = "a privileged instruction"; break;
        case EXCEPTION_INT_DIVIDE_BY_ZERO: what = "an integer division by zero"; break;
        case EXCEPTION_INT_OVERFLOW: what = "an integer overflow"; break;
        case EXCEPTION_STACK_OVERFLOW: what = "a stack overflow"; break;
        case EXCEPTION_DATATYPE_MISALIGNMENT: what = "a misaligned access"; break;
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: what = "an access beyond an array's bounds"; break;
        default: what = "a floating-point fault"; break;
    }
    return fmt::format("the runtime crashed: {} (exception {:#010x}) at {:#x}", what, f.code, f.instruction);
}

DWORD WINAPI reporter(void*) {
    WaitForSingleObject(report_wanted, INFINITE);
    report_fatal_error(fault_text(pending), SourceLocation::current(), pending.main);
}

// The last handler, for what nobody else handled: system code that checks
// its arguments by catching faults itself never gets here.
LONG WINAPI on_unhandled(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& record = *e->ExceptionRecord;
    if (!is_fault(record.ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    // The reporter itself failed: nothing is left to report with.
    if (GetCurrentThreadId() == reporter_id) end_process_now(pending.main ? 101 : 1);
    static std::atomic<bool> taken{false};
    if (taken.exchange(true)) wait_forever();
    pending.code = record.ExceptionCode;
    pending.instruction = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
    if (record.NumberParameters >= 2) {
        pending.access = record.ExceptionInformation[0];
        pending.address = record.ExceptionInformation[1];
    }
    pending.main = GetCurrentThreadId() == main_id;
    SetEvent(report_wanted);
    wait_forever();
}

}  // namespace

void prepare_thread_for_faults() {}

void report_faults_as_fatal_errors() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        main_id = GetCurrentThreadId();
        report_wanted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 1u << 20, reporter, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, &reporter_id);
        if (report_wanted == nullptr || thread == nullptr) return;
        CloseHandle(thread);
        SetUnhandledExceptionFilter(on_unhandled);
    });
}

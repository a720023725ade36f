#include "sys/faults.h"

#include <windows.h>

#include <algorithm>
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
    DWORD thread = 0;
    bool main = false;
};
Fault pending;
HANDLE report_wanted = nullptr;
DWORD reporter_id = 0;
DWORD main_id = 0;
std::atomic<bool> fault_taken{false};

// The stacks of the threads prepared for faults, by thread id, for the
// report of one that ran out; a thread id is taken again only after its
// thread ended, so the latest entry of an id is its thread's.
struct ThreadStack {
    DWORD thread = 0;
    const char* whose = nullptr;
    uint64_t size = 0;
};
constexpr std::size_t kStacks = 64;
ThreadStack stacks[kStacks];
std::atomic<std::size_t> stack_count{0};

// The part of a prepared thread's stack kept for its exception handlers
// once the stack has run out: the system's dispatch of the exception and
// the handler below, which only hands the fault over to the reporter.
constexpr ULONG kStackGuarantee = 64u << 10;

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
        case EXCEPTION_STACK_OVERFLOW: {
            const std::size_t n = std::min(stack_count.load(), kStacks);
            for (std::size_t i = n; i-- > 0;)
                if (stacks[i].thread == f.thread) return stack_ran_out_text(stacks[i].whose, stacks[i].size, f.instruction);
            what = "a stack overflow";
            break;
        }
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

// Hands the fault over to the reporter and parks the faulting thread, whose
// stack may have no room for more.
[[noreturn]] void hand_over(const EXCEPTION_RECORD& record) {
    if (fault_taken.exchange(true)) wait_forever();
    pending.code = record.ExceptionCode;
    pending.instruction = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
    if (record.NumberParameters >= 2) {
        pending.access = record.ExceptionInformation[0];
        pending.address = record.ExceptionInformation[1];
    }
    pending.thread = GetCurrentThreadId();
    pending.main = pending.thread == main_id;
    SetEvent(report_wanted);
    wait_forever();
}

// First in line for a stack overflow, which nothing handles: it runs in
// what the stack guarantee keeps, before the system looks for a handler
// through the frames of a stack that has no room left.
LONG WINAPI on_stack_overflow(EXCEPTION_POINTERS* e) {
    if (e->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
    if (GetCurrentThreadId() == reporter_id) end_process_now(pending.main ? 101 : 1);
    hand_over(*e->ExceptionRecord);
}

// The last handler, for what nobody else handled: system code that checks
// its arguments by catching faults itself never gets here.
LONG WINAPI on_unhandled(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD& record = *e->ExceptionRecord;
    if (!is_fault(record.ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    // The reporter itself failed: nothing is left to report with.
    if (GetCurrentThreadId() == reporter_id) end_process_now(pending.main ? 101 : 1);
    hand_over(record);
}

}  // namespace

void prepare_thread_for_faults(const char* whose) {
    static thread_local bool prepared = false;
    if (prepared) return;
    prepared = true;
    ULONG guarantee = kStackGuarantee;
    SetThreadStackGuarantee(&guarantee);
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    const std::size_t i = stack_count.fetch_add(1);
    // Past the table's end a thread is reported without its stack's name.
    if (i < kStacks) stacks[i] = {GetCurrentThreadId(), whose, uint64_t(high - low)};
}

void report_faults_as_fatal_errors() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        main_id = GetCurrentThreadId();
        report_wanted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 1u << 20, reporter, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, &reporter_id);
        if (report_wanted == nullptr || thread == nullptr) return;
        CloseHandle(thread);
        AddVectoredExceptionHandler(1, on_stack_overflow);
        SetUnhandledExceptionFilter(on_unhandled);
    });
    prepare_thread_for_faults("the main thread's");
}

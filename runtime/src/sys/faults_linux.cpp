#include "sys/faults.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "sys/fatal.h"

namespace {

// Room for the report (formatting, the log file, a message box) after the
// thread's own stack has run out.
constexpr std::size_t kSignalStack = 1u << 20;
// How far below its lowest usable byte an access still counts as the stack
// running out: the guard below it, and what a large frame may skip of it.
constexpr uintptr_t kBelowStack = 1u << 20;

// The calling thread's stack, for telling its overflow from other faults.
struct ThreadStack {
    const char* whose = nullptr;
    uintptr_t low = 0;  // lowest usable address
    std::size_t size = 0;
};
thread_local ThreadStack this_stack;

std::string_view what_of(int signal, int code) {
    switch (signal) {
        case SIGSEGV:
            return code == SEGV_ACCERR ? "an access to memory it may not touch" : "an access to unmapped memory";
        case SIGBUS:
            return "an access the memory can't serve";
        case SIGILL:
            return "an illegal instruction";
        case SIGFPE:
            if (code == FPE_INTDIV) return "an integer division by zero";
            if (code == FPE_INTOVF) return "an integer overflow";
            return "a floating-point fault";
    }
    return "a fault";
}

void on_fault(int signal, siginfo_t* info, void* context) {
    uint64_t instruction = 0;
#if defined(__x86_64__)
    instruction = uint64_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    const uint64_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const ThreadStack& stack = this_stack;
    std::string message;
    if (signal == SIGSEGV && stack.whose != nullptr && address < stack.low && stack.low - address <= kBelowStack)
        message = stack_ran_out_text(stack.whose, stack.size, instruction);
    else if (signal == SIGSEGV || signal == SIGBUS)
        message = fmt::format("the runtime crashed: {} at address {:#x} ({}), by the instruction at {:#x}",
                              what_of(signal, info->si_code), address, strsignal(signal), instruction);
    else
        message = fmt::format("the runtime crashed: {} ({}) at {:#x}", what_of(signal, info->si_code),
                              strsignal(signal), instruction);
    // A fault inside the report itself finds the signal blocked, and the
    // system ends the process.
    report_fatal_error(message, SourceLocation::current(), on_main_thread());
}

}  // namespace

void prepare_thread_for_faults(const char* whose) {
    static thread_local bool prepared = false;
    if (prepared) return;
    prepared = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0)
            this_stack = {whose, reinterpret_cast<uintptr_t>(low), size};
        pthread_attr_destroy(&attributes);
    }
    void* stack = mmap(nullptr, kSignalStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                       -1, 0);
    if (stack == MAP_FAILED) return;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = kSignalStack;
    if (sigaltstack(&alternate, nullptr) != 0) munmap(stack, kSignalStack);
}

void report_faults_as_fatal_errors() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
    });
    prepare_thread_for_faults("the main thread's");
}

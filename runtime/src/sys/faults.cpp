#include "sys/faults.h"

#include <fmt/format.h>

std::string stack_ran_out_text(const char* whose, uint64_t bytes, uint64_t instruction) {
    constexpr uint64_t MiB = 1u << 20;
    const std::string size = bytes >= MiB ? fmt::format("{} MiB", (bytes + MiB / 2) / MiB)
                                          : fmt::format("{} KiB", (bytes + 512) / 1024);
    return fmt::format("{} stack ran out ({}): its calls nested too deeply, by the instruction at {:#x}", whose, size,
                       instruction);
}

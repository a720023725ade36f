// Writes a DOS/4GW-style linear executable (LE) from a linked i386 ELF
// executable whose relocations were kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elf32.h"

struct LeWriterOptions {
    // Size of the stack object added after the program's segments; ESP starts
    // at its top.  Unused when `stack_symbol` is set.
    uint32_t stack_size = 0x10000;
    // A symbol of the program at which ESP starts instead (the top of a stack
    // the program reserves itself).
    std::optional<std::string> stack_symbol;
    // Written into the resident name table (at most 255 bytes are kept).
    std::string module_name;
};

inline constexpr uint32_t LE_PAGE_SIZE = 0x1000;

// The LE file's bytes; none, with `error` set, when the program can't be
// expressed as an LE file (a reference that can't move with it, an entry
// point outside it, ...).
std::optional<std::vector<uint8_t>> write_le_file(const elf::Executable& exe, std::span<const uint8_t> elf_file,
                                                  const LeWriterOptions& options, std::string& error);

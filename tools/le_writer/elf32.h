// The parts of an i386 ELF executable that the LE writer needs: its loadable
// segments, its section headers, its symbols and its relocations (kept by
// linking with --emit-relocs).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace elf {

inline constexpr uint32_t PF_X = 1;
inline constexpr uint32_t PF_W = 2;
inline constexpr uint32_t PF_R = 4;

inline constexpr uint16_t SHN_UNDEF = 0;
inline constexpr uint16_t SHN_LORESERVE = 0xFF00;
inline constexpr uint16_t SHN_ABS = 0xFFF1;

inline constexpr uint8_t R_386_NONE = 0;
inline constexpr uint8_t R_386_32 = 1;
inline constexpr uint8_t R_386_PC32 = 2;
inline constexpr uint8_t R_386_PLT32 = 4;
inline constexpr uint8_t R_386_16 = 20;
inline constexpr uint8_t R_386_PC16 = 21;
inline constexpr uint8_t R_386_8 = 22;
inline constexpr uint8_t R_386_PC8 = 23;

struct Segment {
    uint32_t file_offset = 0;
    uint32_t address = 0;
    uint32_t file_size = 0;
    uint32_t memory_size = 0;
    uint32_t flags = 0;  // PF_*
};

struct Section {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t address = 0;
    uint32_t file_offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t entry_size = 0;
};

struct Symbol {
    std::string name;
    uint32_t value = 0;
    uint16_t section = 0;  // section index or SHN_*
};

struct Relocation {
    uint32_t offset = 0;  // address of the patched field
    uint8_t type = 0;     // R_386_*
    std::optional<Symbol> symbol;
};

struct Executable {
    uint32_t entry = 0;
    std::vector<Segment> segments;  // loadable ones with memory, by address
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    std::vector<Relocation> relocations;  // those that patch loaded sections
};

// Reads an i386 ELF executable; fills `error` and gives none when the bytes
// are not one or are damaged.
std::optional<Executable> read_executable(std::span<const uint8_t> file, std::string& error);

}  // namespace elf

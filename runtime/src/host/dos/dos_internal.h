// What the DOS services share among themselves: the interrupt groups, the
// rules of paths, handles and wildcards, selectors, and the files served
// from memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos/dos.h"

struct GuestContext;

// Stops the game: "the runtime doesn't have int {:02x}h with ah={:02x}
// (ax={:04x}) yet".
[[noreturn]] void missing_interrupt_service(GuestContext& c, uint8_t vector);

void dpmi_services(GuestContext& c);  // INT 31h

// The registers an MSCDEX call reads and answers in, from INT 2Fh itself or
// from the real-mode call structure of DPMI 0300h.
struct MscdexRegisters {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, edi = 0;
};
// INT 2Fh AH=15h with the linear address of ES:BX; false for a function the
// drive doesn't have.
bool mscdex_request(GuestContext& c, MscdexRegisters& r, uint32_t request);
// The CD track that holds the sector.
uint32_t cd_track_at(uint64_t sector);

// The path at DS:EDX, made absolute with the current folder when it is
// relative and names no drive.
std::string read_dos_path(GuestContext& c);
// The lowest free DOS handle from 5 up, bound to the guest handle; none when
// every 16-bit handle is taken.
std::optional<uint16_t> alloc_dos_handle(DosState& dos, uint32_t guest_handle);
bool dos_wildcard_match(std::string_view pattern, std::string_view name);
// The find result for a folder entry, or none when the pattern doesn't
// take it.  `name` is the entry's name as the host gives it.
std::optional<DosFindEntry> dos_wildcard_filter(std::string_view pattern, bool include_folders,
                                                std::string_view name, bool is_folder, uint64_t size);

// The lowest free selector of 0x80, 0x88, ... entered with the base; none
// when every one is taken.
std::optional<uint16_t> alloc_selector(DosState& dos, uint32_t base);

// Files that the open of INT 21h 3Dh serves from memory instead of from the
// game folder: the bytes to serve, or none for an ordinary open.
std::optional<std::vector<uint8_t>> memory_file_for(GuestContext& c, std::string_view path, uint8_t access);
bool speech_folder_exists(GuestContext& c, char letter);
std::optional<std::string> check_init_cfg_video_mode(std::string_view text);
std::optional<std::string> check_init_cfg_speech(std::string_view text, bool speech0_exists, bool speech1_exists);

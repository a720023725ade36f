// kernel32's drives as the guest sees them: C: a fixed disk whose C:\GAME
// is the game folder and always the current folder, D: the game's CD-ROM
// when the game has a volume label, no other drive.
#include "host/kernel32/kernel32_functions.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "host/mod/text.h"

namespace kernel32 {
namespace {

constexpr std::string_view kCurrentFolder = "C:\\GAME";

// A guest string's bytes, one character each.
std::string_view guest_bytes(const GuestContext& c, uint32_t address) {
    if (address == 0) return {};
    return {reinterpret_cast<const char*>(guest_ptr(c, address)), guest_strlen(c, address)};
}

// Guest text: its bytes and a NUL.
void write_bytes(GuestContext& c, uint32_t buffer, std::string_view text) {
    uint32_t a = buffer;
    for (char ch : text) store_u8(c, a++, static_cast<uint8_t>(ch));
    store_u8(c, a, 0);
}

// Writes the bytes and a NUL when they fit the buffer's size with the NUL.
void write_if_fits(GuestContext& c, uint32_t buffer, uint32_t size, std::string_view text) {
    if (buffer != 0 && text.size() < size) write_bytes(c, buffer, text);
}

void store_if(GuestContext& c, uint32_t pointer, uint32_t value) {
    if (pointer != 0) store_u32(c, pointer, value);
}

// The drive a root name names: its first character in lower case.
char drive_of(const GuestContext& c, uint32_t root) {
    std::string_view name = guest_bytes(c, root);
    return name.empty() ? '\0' : ascii_lower(name.front());
}

}  // namespace

// GetCurrentDirectoryA(size, buffer): a buffer too small for the folder and
// its NUL gets nothing, and the result is the size it needs.
void GetCurrentDirectoryA(GuestContext& c) {
    const uint32_t size = stack_arg(c, 1), buffer = stack_arg(c, 2);
    if (size <= kCurrentFolder.size()) return hle_return(c, static_cast<uint32_t>(kCurrentFolder.size() + 1), 2);
    write_if_fits(c, buffer, size, kCurrentFolder);
    hle_return(c, static_cast<uint32_t>(kCurrentFolder.size()), 2);
}

// GetFullPathNameA(name, size, buffer, file-part pointer): a name without a
// drive is in C:\GAME; nothing is normalised.
void GetFullPathNameA(GuestContext& c) {
    const std::string_view name = guest_bytes(c, stack_arg(c, 1));
    const uint32_t size = stack_arg(c, 2), buffer = stack_arg(c, 3), file_part = stack_arg(c, 4);
    const std::string text = name.find(':') != std::string_view::npos
                                 ? std::string(name)
                                 : std::string(kCurrentFolder) + "\\" + std::string(name);
    if (text.size() < size) write_bytes(c, buffer, text);
    const std::size_t backslash = text.rfind('\\');
    store_if(c, file_part, buffer + static_cast<uint32_t>(backslash == std::string::npos ? 0 : backslash + 1));
    hle_return(c, static_cast<uint32_t>(text.size()), 4);
}

// A:, C: and D: (A: has no root), or C: alone.
void GetLogicalDrives(GuestContext& c) { hle_return(c, c.host->volume_label.empty() ? 4 : 13); }

// GetDriveTypeA(root)
void GetDriveTypeA(GuestContext& c) {
    constexpr uint32_t DRIVE_NO_ROOT_DIR = 1, DRIVE_FIXED = 3, DRIVE_CDROM = 5;
    const char drive = drive_of(c, stack_arg(c, 1));
    uint32_t type = DRIVE_NO_ROOT_DIR;
    if (drive == 'c') type = DRIVE_FIXED;
    else if (drive == 'd' && !c.host->volume_label.empty()) type = DRIVE_CDROM;
    hle_return(c, type, 1);
}

// GetVolumeInformationA(root, volume name, its size, serial, maximum
// component length, flags, file-system name, its size)
void GetVolumeInformationA(GuestContext& c) {
    const std::string& label = c.host->volume_label;
    const char drive = drive_of(c, stack_arg(c, 1));
    const uint32_t name = stack_arg(c, 2), name_size = stack_arg(c, 3);
    std::string_view file_system;
    if (drive == 'c') {
        if (name != 0 && name_size != 0) store_u8(c, name, 0);
        file_system = "FAT";
    } else if (drive == 'd' && !label.empty()) {
        write_if_fits(c, name, name_size, label);
        file_system = "CDFS";
    } else {
        return hle_return(c, 0, 8);
    }
    write_if_fits(c, stack_arg(c, 7), stack_arg(c, 8), file_system);
    store_if(c, stack_arg(c, 4), 0x12345678);
    store_if(c, stack_arg(c, 5), 255);
    store_if(c, stack_arg(c, 6), 0);
    hle_return(c, 1, 8);
}

// GetDiskFreeSpaceA(root, sectors per cluster, bytes per sector, free
// clusters, clusters): 1 GiB free of 2 GiB on every drive.
void GetDiskFreeSpaceA(GuestContext& c) {
    store_if(c, stack_arg(c, 2), 8);
    store_if(c, stack_arg(c, 3), 512);
    store_if(c, stack_arg(c, 4), 0x40000);
    store_if(c, stack_arg(c, 5), 0x80000);
    hle_return(c, 1, 5);
}

}  // namespace kernel32

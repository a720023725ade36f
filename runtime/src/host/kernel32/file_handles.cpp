// kernel32's file handles: opening, reading, writing, seeking and sizes,
// through the guest file layer; writes to any other handle (the standard
// handles) go to standard output.
#include <cstdio>
#include <span>

#include "host/kernel32/guest_file.h"
#include "host/kernel32/kernel32_functions.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "sys/guest_memory.h"

namespace kernel32 {
namespace {

// Guest ranges are handled in pieces of this size, so that no host buffer
// grows with a count the guest gives.
constexpr uint64_t kPiece = 1 << 16;
constexpr uint32_t ERROR_ACCESS_DENIED = 5, ERROR_DISK_FULL = 112;

GuestFile* file_of(GuestContext& c, uint32_t handle) {
    auto it = c.host->open_files.find(handle);
    return it == c.host->open_files.end() ? nullptr : it->second.file.get();
}

// The length of the bytes without a UTF-8 sequence cut short at their end.
std::size_t without_cut_sequence(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80) continue;
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// Prints guest bytes as text (invalid UTF-8 replaced), piece by piece; a
// sequence that a piece boundary splits is kept whole.
void print_guest_bytes(const GuestContext& c, uint32_t address, uint64_t length) {
    std::string carried;
    for (uint64_t done = 0; done < length;) {
        const uint64_t n = std::min(kPiece, length - done);
        std::string piece = carried;
        piece.append(reinterpret_cast<const char*>(guest_ptr(c, static_cast<uint32_t>(address + done))), n);
        done += n;
        const std::size_t whole = done < length ? without_cut_sequence(piece) : piece.size();
        carried = piece.substr(whole);
        const std::string text = utf8_from_bytes(std::string_view(piece).substr(0, whole));
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

// Writes guest bytes at the file's position, piece by piece: the count
// written and why it fell short, when the host refused a write.
struct GuestBytesWritten {
    uint64_t count = 0;
    GuestWrite::Stop stop = GuestWrite::Stop::None;
};
GuestBytesWritten write_guest_bytes(GuestContext& c, GuestFile& file, uint32_t address, uint64_t length) {
    GuestBytesWritten done;
    while (done.count < length) {
        const auto n = static_cast<std::size_t>(std::min(kPiece, length - done.count));
        const GuestWrite written = file.write({guest_ptr(c, static_cast<uint32_t>(address + done.count)), n});
        done.count += written.written;
        if (!written.whole()) {
            done.stop = written.stop;
            break;
        }
    }
    return done;
}

void create_file(GuestContext& c, const std::string& name) {
    hle_return(c, open_host_file(c, name, stack_arg(c, 2), stack_arg(c, 5)), 7);
}

// The new position's low 32 bits, or 0xFFFFFFFF for a seek the file refuses
// or a handle that isn't open.
uint32_t seek_file(GuestContext& c, uint32_t handle, uint32_t distance, uint32_t method) {
    GuestFile* file = file_of(c, handle);
    if (!file) return INVALID_GUEST_HANDLE;
    const SeekOrigin origin = method == 0 ? SeekOrigin::Start : method == 1 ? SeekOrigin::Current : SeekOrigin::End;
    auto position = file->seek(origin, static_cast<int32_t>(distance));
    return position ? static_cast<uint32_t>(*position) : 0xFFFFFFFFu;
}

}  // namespace

// CreateFileA(name, access, share, security, disposition, flags, template)
void CreateFileA(GuestContext& c) { create_file(c, read_guest_latin1(c, stack_arg(c, 1))); }
void CreateFileW(GuestContext& c) { create_file(c, read_guest_wstr(c, stack_arg(c, 1))); }

// OpenFile(name, OFSTRUCT, style): always opens for reading; OF_EXIST only
// asks whether the file is there.
void OpenFile(GuestContext& c) {
    constexpr uint32_t OF_EXIST = 0x4000;
    uint32_t handle = open_host_file(c, read_guest_latin1(c, stack_arg(c, 1)), 0, file_open::OPEN_EXISTING);
    if (handle != INVALID_GUEST_HANDLE && (stack_arg(c, 3) & OF_EXIST)) {
        c.host->open_files.erase(handle);
        handle = 1;
    }
    hle_return(c, handle, 3);
}

void CloseHandle(GuestContext& c) {
    c.host->open_files.erase(stack_arg(c, 1));
    hle_return(c, 1, 1);
}

void _lclose(GuestContext& c) {
    c.host->open_files.erase(stack_arg(c, 1));
    hle_return(c, 0, 1);
}

// ReadFile(handle, buffer, count, bytes-read pointer, overlapped)
void ReadFile(GuestContext& c) {
    const uint32_t n = read_guest_file(c, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3));
    if (uint32_t read = stack_arg(c, 4)) store_u32(c, read, n);
    hle_return(c, 1, 5);
}

// _lread and _hread(handle, buffer, count)
void lread_file(GuestContext& c) {
    hle_return(c, read_guest_file(c, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3)), 3);
}

// WriteFile(handle, buffer, count, bytes-written pointer, overlapped): a
// write the host refuses gives 0, so the program knows that what it saved
// isn't there; a full disk's last error is ERROR_DISK_FULL, as on Windows.
// Through a handle opened for reading only nothing is written, not even
// nothing, and the last error is ERROR_ACCESS_DENIED.
void WriteFile(GuestContext& c) {
    const uint32_t buffer = stack_arg(c, 2);
    const uint64_t length = clamp_guest_range(buffer, stack_arg(c, 3));
    const uint32_t pointer = stack_arg(c, 4);
    GuestFile* file = file_of(c, stack_arg(c, 1));
    if (file && !file->writable()) {
        if (pointer) store_u32(c, pointer, 0);
        c.host->last_error = ERROR_ACCESS_DENIED;
        return hle_return(c, 0, 5);
    }
    GuestBytesWritten written{length, GuestWrite::Stop::None};
    if (file) written = write_guest_bytes(c, *file, buffer, length);
    else print_guest_bytes(c, buffer, length);
    if (written.stop == GuestWrite::Stop::DiskFull) c.host->last_error = ERROR_DISK_FULL;
    if (pointer) store_u32(c, pointer, static_cast<uint32_t>(written.count));
    hle_return(c, written.stop == GuestWrite::Stop::None ? 1 : 0, 5);
}

// SetFilePointer(handle, distance, distance-high pointer, method): positions
// are 32-bit; the high part is neither read nor written.
void SetFilePointer(GuestContext& c) {
    hle_return(c, seek_file(c, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 4)), 4);
}

// _llseek(handle, offset, origin)
void _llseek(GuestContext& c) { hle_return(c, seek_file(c, stack_arg(c, 1), stack_arg(c, 2), stack_arg(c, 3)), 3); }

// GetFileSize(handle, size-high pointer)
void GetFileSize(GuestContext& c) {
    if (uint32_t high = stack_arg(c, 2)) store_u32(c, high, 0);
    GuestFile* file = file_of(c, stack_arg(c, 1));
    hle_return(c, file ? static_cast<uint32_t>(file->len()) : 0xFFFFFFFFu, 2);
}

// GetFileInformationByHandle(handle, BY_HANDLE_FILE_INFORMATION)
void GetFileInformationByHandle(GuestContext& c) {
    GuestFile* file = file_of(c, stack_arg(c, 1));
    const uint64_t length = file ? file->len() : 0;
    const uint32_t record = stack_arg(c, 2);
    guest_memset(c, record, 52, 0);
    store_u32(c, record, 32);  // FILE_ATTRIBUTE_ARCHIVE
    store_u32(c, record + 32, static_cast<uint32_t>(length >> 32));
    store_u32(c, record + 36, static_cast<uint32_t>(length));
    hle_return(c, 1, 2);
}

// GetFileType(handle): FILE_TYPE_DISK for an open file, else FILE_TYPE_CHAR.
void GetFileType(GuestContext& c) { hle_return(c, file_of(c, stack_arg(c, 1)) ? 1 : 2, 1); }

// SetEndOfFile(handle): the length becomes the position; 0 when the host
// can't change it.  Through a handle opened for reading only it can't, and
// the last error is ERROR_ACCESS_DENIED, as on Windows.
void SetEndOfFile(GuestContext& c) {
    GuestFile* file = file_of(c, stack_arg(c, 1));
    if (file && !file->writable()) {
        c.host->last_error = ERROR_ACCESS_DENIED;
        return hle_return(c, 0, 1);
    }
    hle_return(c, !file || file->set_len(file->position()) ? 1 : 0, 1);
}

}  // namespace kernel32

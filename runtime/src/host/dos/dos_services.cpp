// The software interrupts of the DOS machine: the dispatcher, the DOS
// services of INT 21h, the BIOS tick of INT 1Ah and the multiplex functions
// of INT 2Fh.  Files go through the guest file layer, so DOS and Win32 calls
// share handles and path rules, and no guest path leaves the game folder.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "cpu/guest_context.h"
#include "cpu/helpers.h"
#include "host/dos/dos.h"
#include "host/dos/dos_internal.h"
#include "host/kernel32/guest_file.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"
#include "host/mod/text.h"
#include "host/pc/machine.h"
#include "host/pc/pc.h"
#include "host/pc/registers.h"
#include "host/vga/vga.h"
#include "sys/fatal.h"
#include "sys/guest_memory.h"
#include "sys/host_path.h"
#include "sys/process.h"

namespace fs = std::filesystem;

namespace {

// DOS error codes.
constexpr uint16_t FILE_NOT_FOUND = 2, PATH_NOT_FOUND = 3, TOO_MANY_OPEN_FILES = 4, ACCESS_DENIED = 5,
                   BAD_HANDLE = 6, NO_MORE_FILES = 18;
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t FIND_RECORD_SIZE = 43;
constexpr size_t FIND_NAME_BYTES = 13;  // an 8.3 name and its NUL

uint32_t ds_address(const GuestContext& c, uint32_t offset) { return c.segment_base[SEG_DS] + offset; }

void fail(GuestContext& c, uint16_t code) {
    set_low16(c.eax, code);
    c.cf = 1;
}

// A name at a guest address, one character per byte (guest text is ISO
// 8859-1): names that differ in a byte above 127 stay apart on the host, and
// find-first and 47h give back the bytes the game wrote.
std::string read_dos_name(const GuestContext& c, uint32_t address) {
    return latin1_to_utf8({reinterpret_cast<const char*>(guest_ptr(c, address)), guest_strlen(c, address)});
}

GuestFile* open_file_of(GuestContext& c, uint16_t dos_handle) {
    Host& h = *c.host;
    auto bound = h.dos->file_handles.find(dos_handle);
    if (bound == h.dos->file_handles.end()) return nullptr;
    auto open = h.open_files.find(bound->second);
    return open == h.open_files.end() ? nullptr : open->second.file.get();
}

// ---- Date and time ----

struct CivilDate {
    int64_t year;
    unsigned month, day, weekday;
};

CivilDate civil_from_seconds(int64_t seconds) {
    const int64_t days = std::max<int64_t>(seconds, 0) / 86'400;
    const int64_t z = days + 719'468;
    const int64_t era = z / 146'097;
    const int64_t doe = z - era * 146'097;
    const int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const unsigned day = unsigned(doy - (153 * mp + 2) / 5 + 1);
    const unsigned month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + 400 * era + (month <= 2 ? 1 : 0), month, day, unsigned((days + 4) % 7)};
}

void get_date(GuestContext& c) {
    const CivilDate d = civil_from_seconds(machine_clock(c).system_seconds());
    set_low16(c.ecx, uint32_t(d.year));
    set_high8(c.edx, d.month);
    set_low8(c.edx, d.day);
    set_low8(c.eax, d.weekday);
}

void get_time(GuestContext& c) {
    const int64_t s = std::max<int64_t>(machine_clock(c).system_seconds(), 0) % 86'400;
    set_high8(c.ecx, uint32_t(s / 3600));
    set_low8(c.ecx, uint32_t(s / 60 % 60));
    set_high8(c.edx, uint32_t(s % 60));
    set_low8(c.edx, 0);
}

// ---- Folders ----

void change_folder(GuestContext& c) {
    DosState& dos = *c.host->dos;
    std::string path = read_dos_name(c, ds_address(c, c.edx));
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);

    std::vector<std::string> parts;
    auto split_into = [&parts](std::string_view text) {
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = std::min(text.find('\\', start), text.size());
            std::string_view part = text.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else {
                parts.emplace_back(part);
            }
        }
    };
    if (!path.starts_with('\\')) split_into(dos.current_folder);
    split_into(path);

    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "\\") + part;
    std::error_code ec;
    const auto folder = map_guest_path(c, "\\" + joined);
    if (!folder || !fs::is_directory(*folder, ec)) return fail(c, PATH_NOT_FOUND);
    dos.current_folder = joined;
    if (c.trace_services) fmt::print("  current folder \\{}\n", joined);
    c.cf = 0;
}

// ---- Files ----

void open_file(GuestContext& c, bool create) {
    Host& h = *c.host;
    const std::string path = read_dos_path(c);
    const uint8_t access = c.eax & 0xFF;
    uint32_t handle = INVALID_GUEST_HANDLE;
    if (!create) {
        if (auto bytes = memory_file_for(c, path, access)) handle = open_memory_file(c, path, std::move(*bytes));
    }
    if (handle == INVALID_GUEST_HANDLE) {
        const bool writing = create || (access & 3) != 0;
        handle = open_host_file(c, path, writing ? GENERIC_READ | file_open::GENERIC_WRITE : GENERIC_READ,
                                create ? file_open::CREATE_ALWAYS : file_open::OPEN_EXISTING);
    }
    if (handle == INVALID_GUEST_HANDLE) {
        fmt::print("  can't open {}\n", cut_for_printing(path));
        return fail(c, FILE_NOT_FOUND);
    }
    const std::optional<uint16_t> dos_handle = alloc_dos_handle(*h.dos, handle);
    if (!dos_handle) {
        h.open_files.erase(handle);
        fmt::print("  can't open {}\n", cut_for_printing(path));
        return fail(c, TOO_MANY_OPEN_FILES);
    }
    set_low16(c.eax, *dos_handle);
    c.cf = 0;
}

void close_file(GuestContext& c) {
    Host& h = *c.host;
    const uint16_t bx = c.ebx & 0xFFFF;
    auto bound = h.dos->file_handles.find(bx);
    if (bound != h.dos->file_handles.end()) {
        h.open_files.erase(bound->second);
        h.dos->file_handles.erase(bound);
        c.cf = 0;
    } else if (bx <= 4) {
        c.cf = 0;
    } else {
        fail(c, BAD_HANDLE);
    }
}

void read_file(GuestContext& c) {
    Host& h = *c.host;
    const uint16_t bx = c.ebx & 0xFFFF;
    if (auto bound = h.dos->file_handles.find(bx); bound != h.dos->file_handles.end()) {
        c.eax = read_guest_file(c, bound->second, ds_address(c, c.edx), c.ecx);
        c.cf = 0;
    } else if (bx < 5) {
        set_low16(c.eax, 0);
        c.cf = 0;
    } else {
        fail(c, BAD_HANDLE);
    }
}

// The bytes of a write straight from guest memory, in two pieces when they
// run across the top of the 4 GiB.
GuestWrite write_guest_bytes(GuestContext& c, GuestFile& file, uint32_t address, uint32_t count) {
    const uint64_t first = clamp_guest_range(address, count);
    GuestWrite written = file.write(std::span<const uint8_t>(c.mem + address, first));
    if (!written.whole() || first == count) return written;
    const GuestWrite rest = file.write(std::span<const uint8_t>(c.mem, count - first));
    return {written.written + rest.written, rest.stop};
}

// How many bytes at the end of a piece may begin a UTF-8 sequence that the
// next piece completes.  A piece that ends before a byte other than a
// continuation byte decodes as it would in one piece with the rest.
size_t unfinished_utf8(std::string_view bytes) {
    for (size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[bytes.size() - k]);
        if ((b & 0xC0) == 0x80) continue;
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > k ? k : 0;
    }
    return 0;
}

// What the game writes to a standard handle goes out in pieces straight from
// guest memory, so a count from the guest never becomes a host buffer.
void print_guest_text(const GuestContext& c, uint32_t address, uint64_t count) {
    constexpr uint64_t PIECE = 1 << 16;
    std::string piece;
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(PIECE, count - done);
        piece.append(reinterpret_cast<const char*>(c.mem + address + done), n);
        done += n;
        const size_t held = done < count ? unfinished_utf8(piece) : 0;
        fmt::print("{}", utf8_from_bytes(std::string_view(piece).substr(0, piece.size() - held)));
        piece.erase(0, piece.size() - held);
    }
}

void write_file(GuestContext& c) {
    Host& h = *c.host;
    const uint16_t bx = c.ebx & 0xFFFF;
    const uint32_t address = ds_address(c, c.edx), count = c.ecx;
    if (h.dos->file_handles.contains(bx)) {
        GuestFile* file = open_file_of(c, bx);
        if (file == nullptr) return fail(c, BAD_HANDLE);
        // A handle opened for reading takes no write, as DOS refuses it.
        if (!file->writable()) return fail(c, ACCESS_DENIED);
        uint32_t written = count;
        if (count == 0) {
            // A write of nothing sets the file's end at the position, as DOS does.
            auto position = file->seek(SeekOrigin::Current, 0);
            if (!position) return fail(c, BAD_HANDLE);
            if (!file->set_len(*position)) return fail(c, BAD_HANDLE);
        } else {
            const GuestWrite w = write_guest_bytes(c, *file, address, count);
            // On a full disk DOS writes what fits and says how much: a count
            // short of CX, carry clear.
            if (w.stop == GuestWrite::Stop::DiskFull) written = static_cast<uint32_t>(w.written);
            else if (!w.whole()) return fail(c, BAD_HANDLE);
        }
        c.eax = written;
        c.cf = 0;
    } else if (bx <= 4) {
        print_guest_text(c, address, clamp_guest_range(address, count));
        c.eax = count;
        c.cf = 0;
    } else {
        fail(c, BAD_HANDLE);
    }
}

void delete_file(GuestContext& c) {
    const std::optional<MappedPath> mapped = map_guest_path_detail(c, read_dos_path(c));
    // The CD's files beside the game folder are only ever read.
    if (!mapped || mapped->beside_game) return fail(c, FILE_NOT_FOUND);
    const fs::path& path = mapped->path;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec)) || !fs::remove(path, ec) || ec) return fail(c, FILE_NOT_FOUND);
    set_low16(c.eax, 0);
    c.cf = 0;
}

void seek_file(GuestContext& c) {
    GuestFile* file = open_file_of(c, c.ebx & 0xFFFF);
    if (file == nullptr) return fail(c, BAD_HANDLE);
    const uint32_t offset = ((c.ecx & 0xFFFF) << 16) | (c.edx & 0xFFFF);
    const uint8_t origin = c.eax & 0xFF;
    // From the start the offset counts as unsigned: DOS positions are 32 bits.
    std::optional<uint64_t> position =
        origin == 0   ? file->seek(SeekOrigin::Start, int64_t(offset))
        : origin == 1 ? file->seek(SeekOrigin::Current, int64_t(int32_t(offset)))
                      : file->seek(SeekOrigin::End, int64_t(int32_t(offset)));
    if (!position) return fail(c, BAD_HANDLE);
    set_low16(c.edx, uint32_t(*position >> 16));
    set_low16(c.eax, uint32_t(*position));
    c.cf = 0;
}

void file_attributes(GuestContext& c) {
    std::error_code ec;
    const auto path = map_guest_path(c, read_dos_path(c));
    if (!path) return fail(c, FILE_NOT_FOUND);
    const fs::file_status status = fs::symlink_status(*path, ec);
    if (ec || !fs::exists(status)) return fail(c, FILE_NOT_FOUND);
    set_low16(c.ecx, fs::is_directory(status) ? 0x10 : 0x20);
    c.cf = 0;
}

void device_information(GuestContext& c) {
    if ((c.eax & 0xFF) != 0) missing_interrupt_service(c, 0x21);
    const uint16_t bx = c.ebx & 0xFFFF;
    if (bx <= 4) set_low16(c.edx, 0x80D3);
    else if (open_file_of(c, bx) != nullptr) set_low16(c.edx, 2);
    else {
        set_low16(c.edx, 0);
        return fail(c, BAD_HANDLE);
    }
    c.cf = 0;
}

// ---- Find first and next ----

void next_find_result(GuestContext& c, uint16_t code_when_empty) {
    DosState& dos = *c.host->dos;
    if (dos.find_results.empty()) return fail(c, code_when_empty);
    const DosFindEntry entry = std::move(dos.find_results.back());
    dos.find_results.pop_back();
    uint8_t record[FIND_RECORD_SIZE] = {};
    record[0x15] = entry.is_folder ? 0x10 : 0x20;
    const uint32_t size = static_cast<uint32_t>(entry.size);
    std::memcpy(record + 0x1A, &size, 4);
    size_t at = 0x1E;
    for (char32_t ch : utf8_decode(entry.name)) record[at++] = static_cast<uint8_t>(ch);
    for (uint32_t i = 0; i < FIND_RECORD_SIZE; ++i) store_u8(c, dos.dta + i, record[i]);
    set_low16(c.eax, 0);
    c.cf = 0;
}

void find_first(GuestContext& c) {
    DosState& dos = *c.host->dos;
    std::string path = read_dos_path(c);
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t slash = path.rfind('/');
    // An empty folder is the current one.
    const std::string folder = slash == std::string::npos || slash == 0 ? std::string(".") : path.substr(0, slash);
    const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool include_folders = (c.ecx & 0x10) != 0;

    std::vector<DosFindEntry> found;
    std::error_code ec;
    const auto listed = map_guest_path(c, folder);
    // A path that leads nowhere lists nothing (the end iterator).
    for (fs::directory_iterator it = listed ? fs::directory_iterator(*listed, ec) : fs::directory_iterator(), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code status_error;
        const fs::file_status status = it->symlink_status(status_error);
        if (status_error) continue;
        const bool is_folder = fs::is_directory(status);
        const uint64_t size = fs::is_regular_file(status) ? it->file_size(status_error) : 0;
        if (status_error) continue;
        auto entry = dos_wildcard_filter(pattern, include_folders, path_utf8(it->path().filename()), is_folder, size);
        // A name longer than 8.3 doesn't fit the find record: a cut name
        // would name another file, so such entries are left out.
        if (entry && utf8_decode(entry->name).size() < FIND_NAME_BYTES) found.push_back(std::move(*entry));
    }
    std::sort(found.begin(), found.end());
    std::reverse(found.begin(), found.end());
    dos.find_results = std::move(found);
    next_find_result(c, FILE_NOT_FOUND);
}

// ---- Vectors, the DTA, version and exit ----

void get_vector(GuestContext& c) {
    DosState& dos = *c.host->dos;
    if (auto it = dos.vectors.find(c.eax & 0xFF); it != dos.vectors.end()) {
        load_segment(c, SEG_ES, it->second.selector);
        c.ebx = it->second.offset;
    } else {
        load_segment(c, SEG_ES, FLAT_SELECTOR);
        c.ebx = dos.previous_handler;
    }
}

[[noreturn]] void exit_program(GuestContext& c) {
    const uint8_t code = c.eax & 0xFF;
    process_exit(code, fmt::format("the game exited with code {}\n", code));
}

void int21(GuestContext& c) {
    DosState& dos = *c.host->dos;
    if ((c.eax & 0xFFFF) == 0xFF00) return set_low8(c.eax, 0xFF);
    switch (high8(c.eax)) {
        case 0x0B: return set_low8(c.eax, 0);
        case 0x0E: return set_low8(c.eax, 26);
        case 0x19: return set_low8(c.eax, 2);
        case 0x1A: dos.dta = ds_address(c, c.edx); return;
        case 0x25: dos.vectors[c.eax & 0xFF] = DosVector{c.selectors[SEG_DS], c.edx}; return;
        case 0x2A: return get_date(c);
        case 0x2C: return get_time(c);
        case 0x2F: c.ebx = dos.dta - c.segment_base[SEG_ES]; return;
        case 0x30:
            c.eax = 0x00000A07;
            return set_low16(c.ebx, 0);
        case 0x35: return get_vector(c);
        case 0x3B: return change_folder(c);
        case 0x3C: return open_file(c, true);
        case 0x3D: return open_file(c, false);
        case 0x3E: return close_file(c);
        case 0x3F: return read_file(c);
        case 0x40: return write_file(c);
        case 0x41: return delete_file(c);
        case 0x42: return seek_file(c);
        case 0x43: return file_attributes(c);
        case 0x44: return device_information(c);
        case 0x47:
            write_guest_str(c, c.segment_base[SEG_DS] + c.esi, dos.current_folder);
            c.cf = 0;
            return;
        case 0x4A: c.cf = 0; return;
        case 0x4B:
            fmt::print("  not running {}\n", read_dos_name(c, ds_address(c, c.edx)));
            return fail(c, FILE_NOT_FOUND);
        case 0x4C: exit_program(c);
        case 0x4E: return find_first(c);
        case 0x4F: return next_find_result(c, NO_MORE_FILES);
        default: missing_interrupt_service(c, 0x21);
    }
}

void bios_tick_count(GuestContext& c) {
    if (high8(c.eax) != 0) missing_interrupt_service(c, 0x1A);
    const uint32_t ticks = load_u32(c, BIOS_TICK_COUNT);
    set_low16(c.ecx, ticks >> 16);
    set_low16(c.edx, ticks);
    set_low8(c.eax, 0);
}

void multiplex(GuestContext& c) {
    if (high8(c.eax) == 0x15) {
        MscdexRegisters r{c.eax, c.ebx, c.ecx, c.edx, c.edi};
        if (!mscdex_request(c, r, c.segment_base[SEG_ES] + c.ebx)) missing_interrupt_service(c, 0x2F);
        c.eax = r.eax, c.ebx = r.ebx, c.ecx = r.ecx, c.edx = r.edx, c.edi = r.edi;
        return;
    }
    switch (c.eax & 0xFFFF) {
        case 0x1600: case 0x7A00: return set_low8(c.eax, 0);
        case 0x1680: return;
        case 0x1684: return set_low16(c.edi, 0);
        default: missing_interrupt_service(c, 0x2F);
    }
}

void video_interrupt(GuestContext& c) {
    const uint32_t offset = (c.eax & 0xFFFF) == 0x1012 ? c.edx : c.edi;
    VideoBiosCall call{c.eax, c.ebx, c.ecx, c.edx, c.edi, c.segment_base[SEG_ES] + offset, 0};
    if (!video_bios(c, call)) missing_interrupt_service(c, 0x10);
    c.eax = call.eax, c.ebx = call.ebx, c.ecx = call.ecx, c.edx = call.edx, c.edi = call.edi;
}

}  // namespace

void missing_interrupt_service(GuestContext& c, uint8_t vector) {
    fatal_error(fmt::format("the runtime doesn't have int {:02x}h with ah={:02x} (ax={:04x}) yet", vector,
                            high8(c.eax), c.eax & 0xFFFF));
}

void dos_interrupt(GuestContext& c, uint8_t vector) {
    if (c.trace_services)
        fmt::print("int {:02x}h ax={:04x} bx={:04x} cx={:04x} dx={:04x}\n", vector, c.eax & 0xFFFF, c.ebx & 0xFFFF,
                   c.ecx & 0xFFFF, c.edx & 0xFFFF);
    switch (vector) {
        case 0x10: return video_interrupt(c);
        case 0x1A: return bios_tick_count(c);
        case 0x21: return int21(c);
        case 0x2F: return multiplex(c);
        case 0x31: return dpmi_services(c);
        case 0x33: return mouse_interrupt(c);
        default: missing_interrupt_service(c, vector);
    }
}

std::string read_dos_path(GuestContext& c) {
    std::string path = read_dos_name(c, ds_address(c, c.edx));
    const std::string& folder = c.host->dos->current_folder;
    if (path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':') ||
        folder.empty())
        return path;
    return "\\" + folder + "\\" + path;
}

std::optional<uint16_t> alloc_dos_handle(DosState& dos, uint32_t guest_handle) {
    uint32_t handle = 5;
    for (auto it = dos.file_handles.lower_bound(5); it != dos.file_handles.end() && it->first == handle; ++it)
        ++handle;
    // Past the last 16-bit handle the count would wrap onto the standard ones.
    if (handle > 0xFFFF) return std::nullopt;
    dos.file_handles[static_cast<uint16_t>(handle)] = guest_handle;
    return static_cast<uint16_t>(handle);
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*') return true;
        if (pattern[i] == '?') continue;
        if (i >= name.size() || name[i] != pattern[i]) return false;
    }
    return name.size() <= pattern.size();
}

std::optional<DosFindEntry> dos_wildcard_filter(std::string_view pattern, bool include_folders, std::string_view name,
                                                bool is_folder, uint64_t size) {
    const std::string upper_name = ascii_upper(utf8_from_bytes(name));
    // Compared one byte per character, as the game sees the names, so that
    // "?" stands for one character whatever its UTF-8 length on the host.
    auto guest_bytes = [](std::string_view text) {
        std::string bytes;
        for (char32_t ch : utf8_decode(utf8_from_bytes(text))) bytes += static_cast<char>(ch);
        return bytes;
    };
    const std::string name_bytes = guest_bytes(upper_name), pattern_bytes = guest_bytes(ascii_upper(pattern));
    auto split = [](std::string_view text) {
        const size_t dot = text.rfind('.');
        if (dot == std::string_view::npos) return std::pair{text, std::string_view()};
        return std::pair{text.substr(0, dot), text.substr(dot + 1)};
    };
    auto [name_base, name_ext] = split(name_bytes);
    auto [pattern_base, pattern_ext] = split(pattern_bytes);
    if (pattern_bytes.find('.') == std::string::npos) pattern_ext = "*";
    if (!dos_wildcard_match(pattern_base, name_base) || !dos_wildcard_match(pattern_ext, name_ext)) return std::nullopt;
    if (is_folder && !include_folders) return std::nullopt;
    return DosFindEntry{upper_name, is_folder, size};
}

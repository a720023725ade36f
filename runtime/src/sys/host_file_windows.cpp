#include "sys/host_file.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

#include "sys/guest_memory.h"
#include "sys/host_file_parts.h"
#include "sys/host_path.h"
#include "sys/windows_text.h"

namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::string_view kNotRegular = "it isn't a regular file";
// The most one ReadFile or WriteFile is asked for.
constexpr std::size_t kMostPerCall = 0x40000000;

// Fails with errno set from the system's error.
template <typename T>
T failed(T value) {
    set_errno_from_windows_error(GetLastError());
    return value;
}

int64_t nanoseconds(const LARGE_INTEGER& t) { return t.QuadPart * 100; }

std::optional<FileIdentity> identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!GetFileInformationByHandle(file, &info) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow, nanoseconds(times.LastWriteTime),
                        nanoseconds(times.ChangeTime)};
}

// A file on a disk, not a folder, a pipe or a device such as CON.
bool is_regular(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<FileIdentity> identity = is_regular(file) ? identity_of(file) : std::nullopt;
    CloseHandle(file);
    return identity;
}

std::variant<HostFile, std::string> HostFile::try_open(const std::filesystem::path& path, HostFileMode mode) {
    // Truncating needs write access, as on every system.
    if (mode.truncate && !mode.write) return std::string(std::strerror(EINVAL));
    // A folder is not opened at all, and neither is what Windows tells apart
    // only once it is open (a device such as CON, a pipe): that is closed
    // again at once, unread.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::string(std::strerror(EISDIR));
    DWORD disposition = OPEN_EXISTING;
    if (mode.create) disposition = mode.truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    else if (mode.truncate) disposition = TRUNCATE_EXISTING;
    const DWORD access = GENERIC_READ | (mode.write ? GENERIC_WRITE : 0);
    // Others may read, write, rename and delete the file meanwhile, as they
    // may on Linux.
    HANDLE file = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        set_errno_from_windows_error(GetLastError());
        return std::string(std::strerror(errno));
    }
    if (!is_regular(file)) {
        CloseHandle(file);
        return std::string(kNotRegular);
    }
    return HostFile(reinterpret_cast<std::intptr_t>(file));
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(native(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

HostFile::~HostFile() {
    if (handle_ != -1) CloseHandle(native(handle_));
}

std::optional<std::size_t> HostFile::read(std::span<uint8_t> buffer) {
    // The system writes into the buffer itself, so guest memory there must
    // be committed first.
    const std::size_t asked = std::min(buffer.size(), kMostPerCall);
    back_guest_range(buffer.data(), asked);
    DWORD n = 0;
    if (!ReadFile(native(handle_), buffer.data(), DWORD(asked), &n, nullptr)) return failed(std::nullopt);
    return std::size_t(n);
}

bool HostFile::write(std::span<const uint8_t> bytes) { return !write_counted(bytes).failed; }

HostFile::Written HostFile::write_counted(std::span<const uint8_t> bytes) {
    back_guest_range(bytes.data(), bytes.size());
    Written written;
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!WriteFile(native(handle_), bytes.data(), DWORD(std::min(bytes.size(), kMostPerCall)), &n, nullptr)) {
            const DWORD error = GetLastError();
            written.count += n;
            written.failed = true;
            written.disk_full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
            set_errno_from_windows_error(error);
            return written;
        }
        written.count += n;
        bytes = bytes.subspan(n);
    }
    return written;
}

bool HostFile::seek_to(uint64_t position) {
    if (position > uint64_t(INT64_MAX)) return false;
    LARGE_INTEGER to{};
    to.QuadPart = int64_t(position);
    return SetFilePointerEx(native(handle_), to, nullptr, FILE_BEGIN) || failed(false);
}

uint64_t HostFile::position() const {
    LARGE_INTEGER none{}, at{};
    if (!SetFilePointerEx(native(handle_), none, &at, FILE_CURRENT)) return 0;
    return uint64_t(at.QuadPart);
}

std::optional<uint64_t> HostFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(native(handle_), &size)) return failed(std::nullopt);
    return uint64_t(size.QuadPart);
}

bool HostFile::set_size(uint64_t size) {
    if (size > uint64_t(INT64_MAX)) return false;
    // Unlike SetEndOfFile, this leaves the file position where it is.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = int64_t(size);
    return SetFileInformationByHandle(native(handle_), FileEndOfFileInfo, &end, sizeof end) || failed(false);
}

// Windows has no call that starts the write-back without waiting for it.
void HostFile::begin_writeback() {}

std::optional<FileIdentity> HostFile::identity() const { return identity_of(native(handle_)); }

namespace {

// Removes the temporaries that rewrites of this file left when they were
// killed.  A rewrite holds its temporary open, shared for nothing but its
// rename, until it is renamed; so one that can be opened alone has no writer
// any more, and closing that handle deletes it.
void remove_stale_temporaries(const std::filesystem::path& path) {
    const std::string file_name = path_utf8(path.filename());
    const std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!is_temporary_of(path_utf8(it->path().filename()), file_name)) continue;
        HANDLE stale = CreateFileW(it->path().c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (stale != INVALID_HANDLE_VALUE) CloseHandle(stale);
    }
}

// A new temporary beside the file, open for this rewrite alone (others may
// only rename it, which is what MoveFileExW does); none on failure.
HANDLE create_held_temporary(const std::filesystem::path& path, std::filesystem::path& temp) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string suffix = ".";
        for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
        temp = path.native() + wide_from_utf8(suffix);
        HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Puts the temporary in the file's place.  Windows refuses to rename over a
// file that another program has open, even only to read its attributes (a
// virus scanner, a search indexer, a preview, a program waiting for the new
// file): such opens are brief, so the rename is tried again for a while
// before the save is given up with the system's reason.
bool rename_over(const std::filesystem::path& temp, const std::filesystem::path& path) {
    const ULONGLONG until = GetTickCount64() + 2000;
    while (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || GetTickCount64() >= until) {
            SetLastError(error);
            return false;
        }
        Sleep(1);
    }
    return true;
}

// Marks the open temporary for deletion; it goes when its handle closes.
void delete_when_closed(HANDLE file) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
}

}  // namespace

std::variant<FileReplacement, std::string> FileReplacement::begin(const std::filesystem::path& path) {
    remove_stale_temporaries(path);
    // The temporary file lies in the same folder, so the rename stays within
    // one volume and replaces the file in one step.
    std::filesystem::path temp;
    HANDLE file = create_held_temporary(path, temp);
    if (file == INVALID_HANDLE_VALUE) {
        set_errno_from_windows_error(GetLastError());
        return std::string(std::strerror(errno));
    }
    return FileReplacement(path, temp, HostFile(reinterpret_cast<std::intptr_t>(file)));
}

FileReplacement::~FileReplacement() {
    if (file_) delete_when_closed(native(file_->handle_));
}

bool FileReplacement::write(std::span<const uint8_t> bytes) {
    if (!file_) return false;
    if (file_->write(bytes)) return true;
    error_ = std::strerror(errno);
    delete_when_closed(native(file_->handle_));
    file_.reset();
    return false;
}

std::optional<std::string> FileReplacement::commit() {
    if (!file_) return error_.value_or("the file was already replaced");
    HANDLE file = native(file_->handle_);
    // On the disk before it takes the old file's name, and the rename itself
    // on the disk before this returns (no folder sync needed after it).  The
    // temporary stays open until then, so no clean-up takes it.
    if (!FlushFileBuffers(file) || !rename_over(temp_, path_)) {
        error_ = windows_error_text(GetLastError());
        delete_when_closed(file);
        file_.reset();
        return error_;
    }
    file_.reset();
    return std::nullopt;
}

namespace {
// Flushes the file's or folder's buffers; the system's error, or 0.  A
// folder's entries can't always be flushed (NTFS writes them through its
// log, which the write-through rename after them flushes): a folder counts
// as done once it opens.
DWORD flush_path(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const DWORD error = FlushFileBuffers(h) || folder ? 0 : GetLastError();
    CloseHandle(h);
    return error;
}
}  // namespace

bool copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
    set_errno_from_windows_error(GetLastError());
    return false;
}

bool sync_folder(const std::filesystem::path& folder) {
    const DWORD error = flush_path(folder.empty() ? std::filesystem::path(".") : folder);
    if (error != 0) set_errno_from_windows_error(error);
    return error == 0;
}

std::optional<std::string> sync_path(const std::filesystem::path& path) {
    if (DWORD error = flush_path(path)) return windows_error_text(error);
    return std::nullopt;
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(wide_from_utf8(text)); }

std::string path_utf8(const std::filesystem::path& path) { return utf8_from_wide(path.native()); }

bool is_entry_name(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    for (char ch : name)
        if (static_cast<unsigned char>(ch) < 0x20 || std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos)
            return false;
    // A device's name is one before the first dot, trailing spaces aside.
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& ch : base) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    static constexpr std::string_view devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    if (std::find(std::begin(devices), std::end(devices), base) != std::end(devices)) return false;
    // COM0..COM9 and LPT0..LPT9, the superscript digits too.
    if (base.starts_with("COM") || base.starts_with("LPT")) {
        const std::string_view digit = std::string_view(base).substr(3);
        if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
            digit == "\xC2\xB3")
            return false;
    }
    return true;
}

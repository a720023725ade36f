#include "sys/host_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "sys/host_file_parts.h"
#include "sys/host_path.h"

namespace {
int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

constexpr std::string_view kNotRegular = "it isn't a regular file";

std::string kind_refused(mode_t mode) { return S_ISDIR(mode) ? std::strerror(EISDIR) : std::string(kNotRegular); }

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), nanoseconds(st.st_mtim),
                        nanoseconds(st.st_ctim)};
}
}  // namespace

std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identity_of(st);
}

std::optional<FileIdentity> HostFile::identity() const {
    struct stat st {};
    if (::fstat(descriptor(handle_), &st) != 0) return std::nullopt;
    return identity_of(st);
}

std::variant<HostFile, std::string> HostFile::try_open(const std::filesystem::path& path, HostFileMode mode) {
    // Truncating needs write access; O_TRUNC with O_RDONLY is unspecified.
    if (mode.truncate && !mode.write) return std::string(std::strerror(EINVAL));
    // What isn't a regular file is not opened at all: opening a device may
    // act by itself, and opening a FIFO waits for its other end.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0) {
        if (!S_ISREG(before.st_mode)) return kind_refused(before.st_mode);
    } else if (errno != ENOENT || !mode.create) {
        return std::string(std::strerror(errno));
    }
    int flags = (mode.write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    if (mode.create) flags |= O_CREAT;
    if (mode.truncate) flags |= O_TRUNC;
    // Without waiting, in case something else took the name since; what was
    // opened is looked at again.
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat st {};
    std::optional<std::string> refused;
    if (::fstat(fd, &st) != 0) refused = std::strerror(errno);
    else if (!S_ISREG(st.st_mode)) refused = kind_refused(st.st_mode);
    else if (int now = ::fcntl(fd, F_GETFL); now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0)
        refused = std::strerror(errno);
    if (refused) {
        ::close(fd);
        return *refused;
    }
    return HostFile(fd);
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(descriptor(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

HostFile::~HostFile() {
    if (handle_ >= 0) ::close(descriptor(handle_));
}

std::optional<std::size_t> HostFile::read(std::span<uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(descriptor(handle_), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

bool HostFile::write(std::span<const uint8_t> bytes) { return !write_counted(bytes).failed; }

HostFile::Written HostFile::write_counted(std::span<const uint8_t> bytes) {
    Written written;
    while (!bytes.empty()) {
        ssize_t n = ::write(descriptor(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            written.failed = true;
            written.disk_full = errno == ENOSPC || errno == EDQUOT;
            return written;
        }
        written.count += static_cast<std::size_t>(n);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return written;
}

bool HostFile::seek_to(uint64_t position) {
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::lseek(descriptor(handle_), static_cast<off_t>(position), SEEK_SET) >= 0;
}

uint64_t HostFile::position() const {
    off_t p = ::lseek(descriptor(handle_), 0, SEEK_CUR);
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}

std::optional<uint64_t> HostFile::size() const {
    struct stat st {};
    if (fstat(descriptor(handle_), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool HostFile::set_size(uint64_t size) {
    if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::ftruncate(descriptor(handle_), static_cast<off_t>(size)) == 0;
}

void HostFile::begin_writeback() { ::sync_file_range(descriptor(handle_), 0, 0, SYNC_FILE_RANGE_WRITE); }

namespace {

// Removes the temporaries that rewrites of this file left when they were
// killed.  A rewrite holds a lock on its temporary until it is renamed, so
// one whose lock can be taken has no writer any more; the name is removed
// only while it still names the locked file.
void remove_stale_temporaries(const std::filesystem::path& path) {
    const std::string file_name = path.filename().string();
    const std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!is_temporary_of(it->path().filename().string(), file_name)) continue;
        const std::filesystem::path candidate = it->path();
        int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(candidate.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(candidate.c_str());
        ::close(fd);
    }
}

// A new temporary beside the file, locked by this rewrite; -1 on failure.
int create_locked_temporary(const std::filesystem::path& path, std::string& temp) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp = path.string() + ".XXXXXX";
        int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // Another rewrite's clean-up may have taken the name between its
        // creation and the lock; then take a new one.
        struct stat st {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

std::variant<FileReplacement, std::string> FileReplacement::begin(const std::filesystem::path& path) {
    remove_stale_temporaries(path);
    // The temporary file lies in the same folder, so the rename stays within
    // one file system and replaces the file in one step.
    std::string temp;
    int fd = create_locked_temporary(path, temp);
    if (fd < 0) return std::string(std::strerror(errno));
    return FileReplacement(path, temp, HostFile(fd));
}

FileReplacement::~FileReplacement() {
    if (file_) ::unlink(temp_.c_str());
}

bool FileReplacement::write(std::span<const uint8_t> bytes) {
    if (!file_) return false;
    if (file_->write(bytes)) return true;
    error_ = std::strerror(errno);
    ::unlink(temp_.c_str());
    file_.reset();
    return false;
}

std::optional<std::string> FileReplacement::commit() {
    if (!file_) return error_.value_or("the file was already replaced");
    const int fd = descriptor(file_->handle_);
    // mkostemp makes the file private to its owner; keep the mode of the
    // file it replaces, or give a new one the usual mode.
    struct stat st {};
    ::fchmod(fd, ::stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    // The lock is held until the rename, so no clean-up takes the temporary.
    if (::fsync(fd) != 0 || std::rename(temp_.c_str(), path_.c_str()) != 0) {
        error_ = std::strerror(errno);
        ::unlink(temp_.c_str());
        file_.reset();
        return error_;
    }
    file_.reset();
    // The rename is on the disk once the folder is; the new contents are in
    // place either way, so a failed folder sync doesn't make this a failure.
    sync_folder(path_.parent_path());
    return std::nullopt;
}

bool copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

bool sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

std::optional<std::string> sync_path(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int failure = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (::fsync(fd) != 0) failure = errno;
        ::close(fd);
    }
    if (failure == 0) return std::nullopt;
    return std::string(std::strerror(failure));
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(text); }

std::string path_utf8(const std::filesystem::path& path) { return path.string(); }

bool is_entry_name(std::string_view) { return true; }

#include "sys/host_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kNotRegular = "it isn't a regular file";

std::string kind_refused(mode_t mode) { return S_ISDIR(mode) ? std::strerror(EISDIR) : std::string(kNotRegular); }

}  // namespace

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

std::optional<HostFile> HostFile::open(const std::filesystem::path& path, HostFileMode mode) {
    auto opened = try_open(path, mode);
    if (auto* file = std::get_if<HostFile>(&opened)) return std::move(*file);
    return std::nullopt;
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

HostFile::~HostFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::size_t> HostFile::read(std::span<uint8_t> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

bool HostFile::write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool HostFile::seek_to(uint64_t position) {
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) >= 0;
}

uint64_t HostFile::position() const {
    off_t p = ::lseek(fd_, 0, SEEK_CUR);
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}

std::optional<uint64_t> HostFile::size() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool HostFile::set_size(uint64_t size) {
    if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

void HostFile::begin_writeback() { ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
    auto opened = HostFile::try_open(path, {});
    if (auto* reason = std::get_if<std::string>(&opened)) return std::move(*reason);
    HostFile* file = &std::get<HostFile>(opened);
    std::vector<uint8_t> bytes;
    if (auto size = file->size()) bytes.reserve(static_cast<std::size_t>(*size));
    uint8_t chunk[65536];
    for (;;) {
        errno = 0;
        auto n = file->read(chunk);
        if (!n) return std::string(std::strerror(errno));
        if (*n == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + *n);
    }
}

bool write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    auto file = HostFile::open(path, {.write = true, .create = true, .truncate = true});
    return file && file->write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

namespace {

// mkostemp's names: the file's own name, a dot and six letters or digits.
bool is_temporary_of(const std::string& name, const std::string& file_name) {
    if (name.size() != file_name.size() + 7 || name.compare(0, file_name.size(), file_name) != 0 ||
        name[file_name.size()] != '.')
        return false;
    for (std::size_t i = file_name.size() + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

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
    return FileReplacement(path, std::move(temp), HostFile(fd));
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)), file_(std::move(other.file_)),
      error_(std::move(other.error_)) {
    other.file_.reset();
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
    const int fd = file_->fd_;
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

std::optional<std::string> replace_file_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    auto begun = FileReplacement::begin(path);
    auto* replacement = std::get_if<FileReplacement>(&begun);
    if (replacement == nullptr) return std::get<std::string>(begun);
    replacement->write(bytes);
    return replacement->commit();
}

bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
    return !replace_file_bytes(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

std::optional<std::string> sync_paths(std::span<const std::filesystem::path> paths) {
    // Syncs in flight together share the file system's journal commits, so
    // a few threads make thousands of small files cheap to sync.
    constexpr std::size_t kThreads = 8;
    std::atomic<std::size_t> next{0};
    std::mutex error_mutex;
    std::optional<std::string> error;
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
            int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
            int failure = fd < 0 ? errno : 0;
            if (fd >= 0) {
                if (::fsync(fd) != 0) failure = errno;
                ::close(fd);
            }
            if (failure != 0) {
                std::lock_guard lock(error_mutex);
                if (!error) error = paths[i].string() + ": " + std::strerror(failure);
            }
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < std::min(kThreads, paths.size()); ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    return error;
}

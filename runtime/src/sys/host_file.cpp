#include "sys/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

std::optional<HostFile> HostFile::open(const std::filesystem::path& path, HostFileMode mode) {
    int flags = (mode.write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (mode.create) flags |= O_CREAT;
    if (mode.truncate) flags |= O_TRUNC;
    // Truncating needs write access; O_TRUNC with O_RDONLY is unspecified.
    if (mode.truncate && !mode.write) return std::nullopt;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return HostFile(fd);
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
    auto file = HostFile::open(path, {});
    if (!file) {
        int e = errno;
        std::error_code ec;
        if (e == 0 || std::filesystem::is_directory(path, ec)) e = EISDIR;
        return std::string(std::strerror(e));
    }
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

bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
    // The temporary file lies in the same folder, so the rename stays within
    // one file system and replaces the file in one step.
    std::string temp = path.string() + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // mkostemp makes the file private to its owner; keep the mode of the
    // file it replaces, or give a new one the usual mode.
    if (ok) {
        struct stat st {};
        fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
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

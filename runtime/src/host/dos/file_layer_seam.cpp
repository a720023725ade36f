// Seam until the guest file layer lands with start-up: enough of it for the
// DOS file services to run.  Paths stay inside the game folder, looked up
// ignoring letter case; the start-up's file layer replaces this file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "cpu/guest_context.h"
#include "host/kernel32/guest_file.h"
#include "host/mod/guest_strings.h"
#include "host/mod/host.h"

namespace fs = std::filesystem;

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<uint64_t> moved(uint64_t from, int64_t offset) {
    if (offset < 0 && uint64_t(-(offset + 1)) + 1 > from) return std::nullopt;
    if (offset > 0 && uint64_t(offset) > std::numeric_limits<uint64_t>::max() - from) return std::nullopt;
    return from + uint64_t(offset);
}

class MemoryFile final : public GuestFile {
public:
    explicit MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t len() override { return bytes_.size(); }
    void set_len(uint64_t length) override { bytes_.resize(length); }
    size_t read(std::span<uint8_t> buffer) override {
        const uint64_t s = std::min<uint64_t>(position_, bytes_.size());
        const size_t n = std::min<uint64_t>(bytes_.size() - s, buffer.size());
        std::memcpy(buffer.data(), bytes_.data() + s, n);
        position_ += n;
        return n;
    }
    std::optional<size_t> write(std::span<const uint8_t> bytes) override {
        if (bytes_.size() < position_ + bytes.size()) bytes_.resize(position_ + bytes.size());
        std::memcpy(bytes_.data() + position_, bytes.data(), bytes.size());
        position_ += bytes.size();
        return bytes.size();
    }
    std::optional<uint64_t> seek(SeekOrigin origin, int64_t offset) override {
        const uint64_t from = origin == SeekOrigin::Start ? 0 : origin == SeekOrigin::End ? bytes_.size() : position_;
        auto to = origin == SeekOrigin::Start ? std::optional<uint64_t>(uint64_t(offset)) : moved(from, offset);
        if (to) position_ = *to;
        return to;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};

class HostFile final : public GuestFile {
public:
    explicit HostFile(int fd) : fd_(fd) {}
    ~HostFile() override { ::close(fd_); }
    uint64_t len() override {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
    }
    void set_len(uint64_t length) override { (void)!::ftruncate(fd_, off_t(length)); }
    size_t read(std::span<uint8_t> buffer) override {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        return n < 0 ? 0 : size_t(n);
    }
    std::optional<size_t> write(std::span<const uint8_t> bytes) override {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return std::nullopt;
            done += size_t(n);
        }
        return done;
    }
    std::optional<uint64_t> seek(SeekOrigin origin, int64_t offset) override {
        const int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::End ? SEEK_END : SEEK_CUR;
        off_t to = ::lseek(fd_, off_t(offset), whence);
        if (to < 0) return std::nullopt;
        return uint64_t(to);
    }

private:
    int fd_;
};

}  // namespace

fs::path map_guest_path(GuestContext& c, std::string_view guest_path) {
    std::string g(guest_path);
    std::replace(g.begin(), g.end(), '\\', '/');
    std::string lower = g;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (lower.starts_with("c:/game/")) g.erase(0, 8);
    else if (lower.starts_with("c:/game")) g.erase(0, 7);
    else if (g.starts_with("./")) g.erase(0, 2);

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= g.size()) {
        size_t end = std::min(g.find('/', start), g.size());
        std::string part = g.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == "." || part.ends_with(':')) continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    fs::path p = c.host->game_folder;
    for (const std::string& part : parts) {
        std::error_code ec;
        std::vector<std::string> matches;
        for (const auto& entry : fs::directory_iterator(p, ec)) {
            std::string name = entry.path().filename().string();
            if (same_ignoring_case(name, part)) matches.push_back(name);
        }
        std::sort(matches.begin(), matches.end());
        auto exact = std::find(matches.begin(), matches.end(), part);
        p /= exact != matches.end() ? *exact : matches.empty() ? part : matches.front();
    }
    return p;
}

uint32_t open_host_file(GuestContext& c, std::string_view guest_path, uint32_t access, uint32_t disposition) {
    Host& h = *c.host;
    const fs::path path = map_guest_path(c, guest_path);
    const bool write = (access & 0x40000000u) || disposition == 1 || disposition == 2 || disposition == 4;
    int flags = write ? O_RDWR : O_RDONLY;
    if (disposition == 1 || disposition == 2 || disposition == 4) flags |= O_CREAT;
    if (disposition == 2 || disposition == 5) flags |= O_TRUNC;
    if (fs::is_directory(path)) flags = -1;
    const int fd = flags < 0 ? -1 : ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        h.last_error = 2;
        return 0xFFFFFFFFu;
    }
    const uint32_t handle = h.new_handle();
    h.open_files[handle] = OpenedFile{path.string(), HostPart<GuestFile>(new HostFile(fd))};
    return handle;
}

uint32_t open_memory_file(GuestContext& c, std::string_view name, std::vector<uint8_t> bytes) {
    Host& h = *c.host;
    const uint32_t handle = h.new_handle();
    h.open_files[handle] = OpenedFile{std::string(name), HostPart<GuestFile>(new MemoryFile(std::move(bytes)))};
    return handle;
}

uint32_t read_guest_file(GuestContext& c, uint32_t handle, uint32_t address, uint32_t count) {
    touch_guest_pages(c, address, count);
    auto it = c.host->open_files.find(handle);
    if (it == c.host->open_files.end()) return 0;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t at = address + done;
        const uint64_t room = std::min<uint64_t>(count - done, 0x100000000ull - at);
        const size_t n = it->second.file->read(std::span<uint8_t>(c.mem + at, room));
        if (n == 0) break;
        done += uint32_t(n);
    }
    return done;
}

#include "sys/host_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/host_file_parts.h"
#include "sys/host_path.h"

std::optional<HostFile> HostFile::open(const std::filesystem::path& path, HostFileMode mode) {
    auto opened = try_open(path, mode);
    if (auto* file = std::get_if<HostFile>(&opened)) return std::move(*file);
    return std::nullopt;
}

std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
    return read_whole_file(path, UINT64_MAX);
}

std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::filesystem::path& path, uint64_t limit) {
    auto opened = HostFile::try_open(path, {});
    if (auto* reason = std::get_if<std::string>(&opened)) return std::move(*reason);
    HostFile* file = &std::get<HostFile>(opened);
    const auto too_large = [&] { return "it is larger than " + std::to_string(limit) + " bytes"; };
    std::vector<uint8_t> bytes;
    if (auto size = file->size()) {
        if (*size > limit) return too_large();
        bytes.reserve(static_cast<std::size_t>(*size));
    }
    uint8_t chunk[65536];
    for (;;) {
        errno = 0;
        auto n = file->read(chunk);
        if (!n) return std::string(std::strerror(errno));
        if (*n == 0) return bytes;
        // A file that grows while it is read, or a device, stops at the limit.
        if (*n > limit - bytes.size()) return too_large();
        bytes.insert(bytes.end(), chunk, chunk + *n);
    }
}

bool write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    auto file = HostFile::open(path, {.write = true, .create = true, .truncate = true});
    return file && file->write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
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

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)), file_(std::move(other.file_)),
      error_(std::move(other.error_)) {
    other.file_.reset();
}

bool is_temporary_of(const std::string& name, const std::string& file_name) {
    if (name.size() != file_name.size() + 7 || name.compare(0, file_name.size(), file_name) != 0 ||
        name[file_name.size()] != '.')
        return false;
    for (std::size_t i = file_name.size() + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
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
            if (std::optional<std::string> failure = sync_path(paths[i])) {
                std::lock_guard lock(error_mutex);
                if (!error) error = path_utf8(paths[i]) + ": " + *failure;
            }
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < std::min(kThreads, paths.size()); ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    return error;
}

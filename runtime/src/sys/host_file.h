// Files of the host file system, opened by path: the guest file layer's host
// files, whole-file reads, and rewriting a file in one piece.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct HostFileMode {
    bool write = false;     // open for reading and writing, else reading only
    bool create = false;    // create the file when it is missing
    bool truncate = false;  // empty the file
};

// An open host file; closing happens when it is destroyed.  Only ever a
// regular file: a folder, FIFO, device or socket at the path is refused, and
// refusing it never waits (a FIFO without a writer doesn't hold it up).
class HostFile {
public:
    // The file opened as asked, or why it can't be, in the system's words
    // ("Is a directory" for a folder, "it isn't a regular file" for the other
    // kinds).
    static std::variant<HostFile, std::string> try_open(const std::filesystem::path& path, HostFileMode mode);
    // The same without the reason.
    static std::optional<HostFile> open(const std::filesystem::path& path, HostFileMode mode);

    HostFile(HostFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HostFile& operator=(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    ~HostFile();

    // Bytes read at the file position (0 at the end); none on an error.
    std::optional<std::size_t> read(std::span<uint8_t> buffer);
    // Writes every byte at the file position; false on an error.
    bool write(std::span<const uint8_t> bytes);
    // Moves the file position to an absolute offset; false on an error.
    bool seek_to(uint64_t position);
    uint64_t position() const;
    std::optional<uint64_t> size() const;
    bool set_size(uint64_t size);
    // Asks the system to start writing the file's data to the disk now,
    // without waiting for it, so that a later sync has less to wait for.
    void begin_writeback();

private:
    explicit HostFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The whole file, or the system's description of why it can't be read.
std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::filesystem::path& path);

// Creates or empties the file and writes the bytes into it, in place; false
// when that fails.  What isn't a regular file (a FIFO, a device) is left
// alone and counts as a failure.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file's contents: the bytes go into a new file beside it, which
// is then renamed over it, so a reader sees the old or the new file, never a
// part of one.  False when that fails; the old file then stays as it was.
bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

// Waits until the folder's entries (names created, removed or renamed in it)
// are on the disk; false when that fails.
bool sync_folder(const std::filesystem::path& folder);
// Syncs the files and folders (their data, and for a folder its entries)
// several at a time, which costs little more than syncing the largest; the
// system's description of the first failure, else none.
std::optional<std::string> sync_paths(std::span<const std::filesystem::path> paths);

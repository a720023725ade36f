// Files of the host file system, opened by path: the guest file layer's host
// files, whole-file reads, and rewriting a file in one piece.
#pragma once

#include <cstddef>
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

// What tells one state of a file from another without reading it: which
// file it is (its device and file number), its size and the times it was
// last written and changed.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    uint64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file the path names (through symbolic links);
// none for anything else (a folder, a FIFO, a device) or a path that can't
// be looked at.
std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path);

// An open host file; closing happens when it is destroyed.  Never a folder.
// A failed call leaves errno saying why, on every system.
class HostFile {
public:
    // None when the file can't be opened as asked, or the path names a folder.
    static std::optional<HostFile> open(const std::filesystem::path& path, HostFileMode mode);
    // The regular file, opened for reading without waiting for anything (a
    // FIFO's writer); none when the path names anything else.
    static std::optional<HostFile> open_regular(const std::filesystem::path& path);

    HostFile(HostFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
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
    // without waiting for it, so that a later sync has less to wait for
    // (where the system has no such call, nothing happens).
    void begin_writeback();
    // The open file's identity; none when it can't be looked at.
    std::optional<FileIdentity> identity() const;

private:
    explicit HostFile(std::intptr_t handle) : handle_(handle) {}
    // The system's handle (a file descriptor, or a Windows HANDLE); -1 for none.
    std::intptr_t handle_ = -1;
};

// The whole file, or the system's description of why it can't be read.
std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file's contents: the bytes go into a new file beside it, which
// is then renamed over it, so a reader sees the old or the new file, never a
// part of one.  False when that fails; the old file then stays as it was.
bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

// Renames the folder `from` to `to`, which may be an empty folder (it is
// replaced); the system's description of a failure, else none.  Where the
// rename itself can't wait for the disk, sync_folder of the parent does.
std::optional<std::string> rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Waits until the folder's entries (names created, removed or renamed in it)
// are on the disk; false when that fails.
bool sync_folder(const std::filesystem::path& folder);
// Syncs the files and folders (their data, and for a folder its entries)
// several at a time, which costs little more than syncing the largest; the
// system's description of the first failure, else none.
std::optional<std::string> sync_paths(std::span<const std::filesystem::path> paths);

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

// An open host file; closing happens when it is destroyed.  Only ever a
// regular file: a folder, FIFO, device or socket at the path is refused, and
// refusing it never waits (a FIFO without a writer doesn't hold it up).  A
// failed call leaves errno saying why, on every system.
class HostFile {
public:
    // The file opened as asked, or why it can't be, in the system's words
    // ("Is a directory" for a folder, "it isn't a regular file" for the other
    // kinds).
    static std::variant<HostFile, std::string> try_open(const std::filesystem::path& path, HostFileMode mode);
    // The same without the reason.
    static std::optional<HostFile> open(const std::filesystem::path& path, HostFileMode mode);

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
    friend class FileReplacement;
    explicit HostFile(std::intptr_t handle) : handle_(handle) {}
    // The system's handle (a file descriptor, or a Windows HANDLE); -1 for none.
    std::intptr_t handle_ = -1;
};

// The whole file, or the system's description of why it can't be read.
std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::filesystem::path& path);
// The same for a file that may hold at most `limit` bytes: a longer one is
// refused, "it is larger than {limit} bytes", with no more than that read.
std::variant<std::vector<uint8_t>, std::string> read_whole_file(const std::filesystem::path& path, uint64_t limit);

// Creates or empties the file and writes the bytes into it, in place; false
// when that fails.  What isn't a regular file (a FIFO, a device) is left
// alone and counts as a failure.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Copies the file `from` to `to`, replacing a file there; false when that
// fails (a file onto itself fails too).
bool copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to);

// A rewrite of a file in one piece, written in as many parts as needed: the
// bytes go into a temporary file beside it ("<name>.XXXXXX"), which `commit`
// syncs and renames over the file, so a reader, or a process killed at any
// moment, sees the old file or the new one, never a part of either.  A
// temporary that a killed rewrite leaves is removed by the next rewrite of
// the same file; a rewrite dropped before `commit` removes its own.
class FileReplacement {
public:
    // The rewrite begun, or the system's description of why it can't be.
    static std::variant<FileReplacement, std::string> begin(const std::filesystem::path& path);

    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    ~FileReplacement();

    // Appends the bytes; false on an error, which `commit` then reports.
    bool write(std::span<const uint8_t> bytes);
    // Puts the new contents in place; the system's description of the first
    // failure, else none.  After a failure the old file stays as it was.
    std::optional<std::string> commit();

private:
    FileReplacement(std::filesystem::path path, std::filesystem::path temp, HostFile file)
        : path_(std::move(path)), temp_(std::move(temp)), file_(std::move(file)) {}
    std::filesystem::path path_;
    std::filesystem::path temp_;
    std::optional<HostFile> file_;  // none once committed or failed
    std::optional<std::string> error_;
};

// Replaces the file's contents in one piece (a FileReplacement of one part):
// the system's description of a failure, else none; after a failure the old
// file stays as it was.
std::optional<std::string> replace_file_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);
// The same, false when it fails.
bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

// Waits until the folder's entries (names created, removed or renamed in it)
// are on the disk; false when that fails.
bool sync_folder(const std::filesystem::path& folder);
// Syncs the files and folders (their data, and for a folder its entries)
// several at a time, which costs little more than syncing the largest; the
// system's description of the first failure, else none.
std::optional<std::string> sync_paths(std::span<const std::filesystem::path> paths);

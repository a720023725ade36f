// A lock on a folder that one process at a time can hold, taken without
// waiting.  The system lets go of it when the process ends, however it ends,
// so a folder whose lock can be taken has no live owner: what is in it was
// left by a process that is gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct FolderLockAttempt;

class FolderLock {
public:
    enum class Outcome {
        Taken,    // the lock is this process's
        Held,     // another holder has it
        Changed,  // the name stopped naming the folder that was locked: try again
        Failed,   // the folder can't be opened (`error` says why)
    };
    using Attempt = FolderLockAttempt;

    // Takes the lock on the folder at the path, which must exist (a link
    // isn't followed).
    static Attempt take(const std::filesystem::path& folder);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();  // lets go of the lock

    const std::filesystem::path& path() const { return path_; }
    // Renames the locked folder, which stays locked until the lock is let go
    // of (on Linux under its new name, on Windows under the old one: its
    // lock file stays where it was); the system's description of a failure.
    std::optional<std::string> rename_to(const std::filesystem::path& to);
    // Removes the folder with everything in it and lets go of the lock; the
    // system's description of a failure.
    std::optional<std::string> remove();

private:
    FolderLock(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    void release();
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // the system's handle of the open folder
};

struct FolderLockAttempt {
    FolderLock::Outcome outcome = FolderLock::Outcome::Failed;
    std::optional<FolderLock> lock;  // when taken
    std::string error;
};

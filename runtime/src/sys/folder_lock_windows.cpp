#include "sys/folder_lock.h"

#include <windows.h>

#include <system_error>

#include "sys/windows_text.h"

// Windows renames or removes no folder while a handle is open on it or in
// it, and has no lock on a folder: the lock is a file beside the folder
// ("<folder>.lock"), opened by one holder at a time (no sharing) and deleted
// when its handle is closed, which the system does when the process ends,
// however it ends.  The folder itself stays free of handles, so that it is
// renamed and removed by name.

namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::filesystem::path lock_file_of(const std::filesystem::path& folder) {
    std::filesystem::path lock = folder;
    lock += ".lock";
    return lock;
}

}  // namespace

FolderLock::Attempt FolderLock::take(const std::filesystem::path& folder) {
    Attempt attempt;
    const std::filesystem::path lock = lock_file_of(folder);
    HANDLE held = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A lock file whose holder is closing it is deleted but not yet gone
        // (ERROR_ACCESS_DENIED while its deletion is pending): try again.
        const DWORD lock_attributes = GetFileAttributesW(lock.c_str());
        const bool closing = error == ERROR_ACCESS_DENIED && lock_attributes != INVALID_FILE_ATTRIBUTES &&
                             !(lock_attributes & FILE_ATTRIBUTE_DIRECTORY);
        attempt.outcome = error == ERROR_SHARING_VIOLATION ? Outcome::Held
                          : closing || error == ERROR_DELETE_PENDING ? Outcome::Changed
                                                                      : Outcome::Failed;
        attempt.error = windows_error_text(error);
        return attempt;
    }
    // The folder must be there (the holder before may have renamed or
    // removed it meanwhile), and a folder of its own, not a link.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        attempt.outcome =
            error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Outcome::Changed : Outcome::Failed;
        attempt.error = windows_error_text(error);
        CloseHandle(held);
        return attempt;
    }
    attempt.outcome = Outcome::Taken;
    attempt.lock = FolderLock(folder, reinterpret_cast<std::intptr_t>(held));
    return attempt;
}

void FolderLock::release() {
    if (handle_ != -1) CloseHandle(native(handle_));
    handle_ = -1;
}

std::optional<std::string> FolderLock::rename_to(const std::filesystem::path& to) {
    // A rename replaces no folder here, as Linux's rename replaces an empty
    // one: an empty one in the way goes first.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !RemoveDirectoryW(to.c_str()))
        return windows_error_text(GetLastError());
    if (!MoveFileExW(path_.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return windows_error_text(GetLastError());
    path_ = to;
    return std::nullopt;
}

std::optional<std::string> FolderLock::remove() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    release();
    if (ec) return ec.message();
    return std::nullopt;
}

#include "sys/folder_lock.h"

#include <windows.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "sys/windows_text.h"

namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Which folder an open handle is, for telling whether the name still names it.
bool same_folder(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

// The folder held open for adding files to it, shared with everyone but
// another such holder: a second holder's open fails at once with a sharing
// violation, while listing the folder, writing into it, renaming and
// removing it still work.  The system closes the handle when the process
// ends, however it ends.
FolderLock::Attempt FolderLock::take(const std::filesystem::path& folder) {
    Attempt attempt;
    HANDLE held = CreateFileW(folder.c_str(), FILE_ADD_FILE | DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        attempt.outcome = error == ERROR_SHARING_VIOLATION                             ? Outcome::Held
                          : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Outcome::Changed
                                                                                           : Outcome::Failed;
        attempt.error = windows_error_text(error);
        return attempt;
    }
    // What was opened must be a folder, and the one the name names now (the
    // holder before may have renamed or removed it meanwhile).
    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE named = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr);
    const bool folder_opened = GetFileInformationByHandle(held, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                               !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const bool same = named != INVALID_HANDLE_VALUE && same_folder(held, named);
    if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    if (!folder_opened || !same) {
        attempt.outcome = folder_opened ? Outcome::Changed : Outcome::Failed;
        if (!folder_opened) attempt.error = windows_error_text(ERROR_DIRECTORY);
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
    // Renamed through the lock's own handle, which stays open on it: a
    // rename by name (MoveFileExW) opens the folder again and fails with a
    // sharing violation while the lock holds it open for adding files.
    const std::wstring target = L"\\??\\" + std::filesystem::absolute(to).wstring();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
    if (!SetFileInformationByHandle(native(handle_), FileRenameInfo, rename, DWORD(buffer.size())))
        return windows_error_text(GetLastError());
    path_ = to;
    return std::nullopt;
}

std::optional<std::string> FolderLock::remove() {
    // What is in it goes first; the folder itself is marked for deletion
    // through the lock's handle and goes when that handle is closed (a
    // removal by name opens it again, which the lock's own open refuses).
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
        if (ec) break;
    }
    std::optional<std::string> error;
    if (ec) {
        error = ec.message();
    } else {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(native(handle_), FileDispositionInfo, &disposition, sizeof disposition))
            error = windows_error_text(GetLastError());
    }
    release();
    return error;
}

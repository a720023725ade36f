#include "sys/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

// flock on the folder itself: the lock belongs to the open folder, so it
// goes with a rename and ends when the process does.
FolderLock::Attempt FolderLock::take(const std::filesystem::path& folder) {
    Attempt attempt;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        attempt.outcome = errno == ENOENT ? Outcome::Changed : Outcome::Failed;
        attempt.error = std::strerror(errno);
        return attempt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        attempt.outcome = errno == EWOULDBLOCK ? Outcome::Held : Outcome::Failed;
        attempt.error = std::strerror(errno);
        ::close(fd);
        return attempt;
    }
    // The holder before may have renamed or removed the folder between this
    // open and the lock; then the lock is on a folder the name no longer
    // names.
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::lstat(folder.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        attempt.outcome = Outcome::Changed;
        ::close(fd);
        return attempt;
    }
    attempt.outcome = Outcome::Taken;
    attempt.lock = FolderLock(folder, fd);
    return attempt;
}

void FolderLock::release() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

std::optional<std::string> FolderLock::rename_to(const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(path_, to, ec);
    if (ec) return ec.message();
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

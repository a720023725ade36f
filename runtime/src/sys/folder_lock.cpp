// What both systems' folder locks share: the handle moves with the lock, and
// the system's own release (folder_lock_linux.cpp, folder_lock_windows.cpp)
// gives it back.
#include "sys/folder_lock.h"

#include <utility>

FolderLock::FolderLock(FolderLock&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
    other.handle_ = -1;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

FolderLock::~FolderLock() { release(); }

#include "file_lock.hpp"

#include <cerrno>

#include "native_files.hpp"
#include "wide_text.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {

FileLock::FileLock() = default;
FileLock::FileLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}
FileLock::FileLock(FileLock&& other) noexcept = default;
FileLock& FileLock::operator=(FileLock&& other) noexcept = default;
FileLock::~FileLock() = default;

int lock_file(const Folder& folder, const char* name, FileLock& held) {
    const auto path = wide_child(folder.native().path, name);
    if (!path) return -EINVAL;
    // The lock file is only ever locked, never read, so every other opener is welcome; opening
    // the reparse point itself keeps a link at the name from being followed.
    Opened opened = open_handle(*path, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (opened.error != 0) return opened.error;
    // On a handle opened for synchronous use, the call waits until the lock is granted.
    OVERLAPPED whole{};
    if (!::LockFileEx(opened.handle.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD,
                      &whole)) {
        return error_from_windows(::GetLastError());
    }
    auto native = std::make_unique<FileLock::Native>();
    native->handle = std::move(opened.handle);
    held = FileLock(std::move(native));
    return 0;
}

}  // namespace lunvex::platform

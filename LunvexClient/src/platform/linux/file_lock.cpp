#include "file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "native_files.hpp"

namespace lunvex::platform {

FileLock::FileLock() = default;
FileLock::FileLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}
FileLock::FileLock(FileLock&& other) noexcept = default;
FileLock& FileLock::operator=(FileLock&& other) noexcept = default;
FileLock::~FileLock() = default;

int lock_file(const Folder& folder, const char* name, FileLock& held) {
    UniqueFd fd(
        ::openat(folder.native().fd.get(), name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return -errno;
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return -errno;
    }
    held = FileLock(std::make_unique<FileLock::Native>(FileLock::Native{std::move(fd)}));
    return 0;
}

}  // namespace lunvex::platform

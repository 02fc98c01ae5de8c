#include "file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace lunvex::platform {

int lock_file(int folder_fd, const char* name, UniqueFd& held) {
    UniqueFd fd(::openat(folder_fd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return -errno;
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return -errno;
    }
    held = std::move(fd);
    return 0;
}

}  // namespace lunvex::platform

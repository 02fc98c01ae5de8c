#include "file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "unique_fd.hpp"

namespace lunvex::platform {

FileRead read_file(int folder_fd, const char* name, std::string& content) {
    // O_NONBLOCK keeps a FIFO planted at the name from blocking the open; it is refused below.
    UniqueFd fd(::openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT ? FileRead::missing : FileRead::cannot_open;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return FileRead::cannot_read;
    }
    content.resize(static_cast<size_t>(info.st_size));
    size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return FileRead::cannot_read;
        filled += static_cast<size_t>(got);
    }
    return FileRead::done;
}

}  // namespace lunvex::platform

#include "file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "native_files.hpp"

namespace lunvex::platform {

FileRead read_file(const Folder& folder, const char* name, std::string& content) {
    // O_NONBLOCK keeps a FIFO planted at the name from blocking the open; it is refused below.
    UniqueFd fd(::openat(folder.native().fd.get(), name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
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

InputFile::InputFile() = default;
InputFile::InputFile(InputFile&& other) noexcept = default;
InputFile& InputFile::operator=(InputFile&& other) noexcept = default;
InputFile::~InputFile() = default;

int InputFile::open(const char* path) {
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return -errno;
    native_ = std::make_unique<Native>(Native{std::move(fd)});
    return 0;
}

int InputFile::measure(uint64_t& size) {
    const off_t end = ::lseek(native_->fd.get(), 0, SEEK_END);
    if (end < 0 || ::lseek(native_->fd.get(), 0, SEEK_SET) != 0) return -errno;
    size = static_cast<uint64_t>(end);
    return 0;
}

int64_t InputFile::read(void* buffer, size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(native_->fd.get(), buffer, capacity);
        if (got >= 0) return got;
        if (errno != EINTR) return -errno;
    }
}

void InputFile::close() {
    native_.reset();
}

}  // namespace lunvex::platform

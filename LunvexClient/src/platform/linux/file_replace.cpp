#include "file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "unique_fd.hpp"

namespace lunvex::platform {

namespace file_replace_hooks {
int default_open(int folder_fd, const char* name, int flags, mode_t mode) {
    return ::openat(folder_fd, name, flags, mode);
}
OpenFunction open_function = default_open;
WriteFunction write_function = ::write;
}  // namespace file_replace_hooks

namespace {

constexpr int kNameAttempts = 100;

// A temporary file that removes itself unless it has been renamed into place.
class TemporaryFile {
public:
    TemporaryFile(int folder_fd, const char* target) : folder_fd_(folder_fd), target_(target) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        fd_.reset();
        if (!name_.empty()) ::unlinkat(folder_fd_, name_.c_str(), 0);
    }

    // O_EXCL with O_NOFOLLOW: a name planted as a link, or taken by another writer, is skipped,
    // never opened.
    bool create() {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string name = "." + target_ + "." + std::to_string(::getpid()) + "." +
                               std::to_string(counter.fetch_add(1)) + ".tmp";
            const int fd = file_replace_hooks::open_function(
                folder_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0666);
            if (fd >= 0) {
                fd_.reset(fd);
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    bool write_all(std::string_view content) {
        while (!content.empty()) {
            const ssize_t written =
                file_replace_hooks::write_function(fd_.get(), content.data(), content.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            content.remove_prefix(static_cast<size_t>(written));
        }
        return true;
    }

    // The old file's permission bits carry over, as an in-place rewrite would keep them.
    void keep_mode_of_target() {
        struct stat info {};
        if (::fstatat(folder_fd_, target_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            ::fchmod(fd_.get(), info.st_mode & 07777);
        }
    }

    // Only content that reached the disk whole, with a clean close, may replace the old file.
    bool commit() {
        if (::fsync(fd_.get()) != 0) return false;
        if (::close(fd_.release()) != 0) return false;
        if (::renameat(folder_fd_, name_.c_str(), folder_fd_, target_.c_str()) != 0) return false;
        name_.clear();
        ::fsync(folder_fd_);  // makes the rename durable; the new content is in place either way
        return true;
    }

private:
    int folder_fd_;
    std::string target_;
    std::string name_;
    UniqueFd fd_;
};

}  // namespace

ReplaceResult replace_file(int folder_fd, const char* name, std::string_view content) {
    TemporaryFile temporary(folder_fd, name);
    if (!temporary.create()) return ReplaceResult::cannot_create;
    temporary.keep_mode_of_target();
    if (!temporary.write_all(content) || !temporary.commit()) return ReplaceResult::write_failed;
    return ReplaceResult::replaced;
}

}  // namespace lunvex::platform

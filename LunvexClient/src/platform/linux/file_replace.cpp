#include "file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../common/file_replace_steps.hpp"
#include "native_files.hpp"

namespace lunvex::platform {

namespace file_replace_hooks {
int default_create(const Folder& folder, const char* name, TemporaryFile& file) {
    // O_EXCL with O_NOFOLLOW: a name planted as a link, or taken by another writer, is
    // refused, never opened.
    file.fd.reset(::openat(folder.native().fd.get(), name,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    return file.fd.valid() ? 0 : -errno;
}
int64_t default_write(TemporaryFile& file, const void* bytes, size_t count) {
    const ssize_t written = ::write(file.fd.get(), bytes, count);
    return written >= 0 ? written : -errno;
}
}  // namespace file_replace_hooks

namespace {

// A temporary file that removes itself unless it has been renamed into place.
class Replacement {
public:
    Replacement(const Folder& folder, const char* target)
        : folder_(folder), folder_fd_(folder.native().fd.get()), target_(target) {}
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        file_.fd.reset();
        if (!name_.empty()) ::unlinkat(folder_fd_, name_.c_str(), 0);
    }

    bool create() {
        name_ = create_temporary_file(folder_, target_.c_str(), static_cast<uint64_t>(::getpid()),
                                      file_);
        return !name_.empty();
    }

    bool write_all(std::string_view content) { return write_whole(file_, content); }

    // The old file's permission bits carry over, as an in-place rewrite would keep them.
    void keep_mode_of_target() {
        struct stat info {};
        if (::fstatat(folder_fd_, target_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            ::fchmod(file_.fd.get(), info.st_mode & 07777);
        }
    }

    // Only content that reached the disk whole, with a clean close, may replace the old file.
    bool commit() {
        if (::fsync(file_.fd.get()) != 0) return false;
        if (::close(file_.fd.release()) != 0) return false;
        if (::renameat(folder_fd_, name_.c_str(), folder_fd_, target_.c_str()) != 0) return false;
        name_.clear();
        ::fsync(folder_fd_);  // makes the rename durable; the new content is in place either way
        return true;
    }

private:
    const Folder& folder_;
    int folder_fd_;
    std::string target_;
    std::string name_;
    file_replace_hooks::TemporaryFile file_;
};

}  // namespace

ReplaceResult replace_file(const Folder& folder, const char* name, std::string_view content) {
    Replacement temporary(folder, name);
    if (!temporary.create()) return ReplaceResult::cannot_create;
    temporary.keep_mode_of_target();
    if (!temporary.write_all(content) || !temporary.commit()) return ReplaceResult::write_failed;
    return ReplaceResult::replaced;
}

}  // namespace lunvex::platform

// The folder where captures publish their records for `lunvex monitor`: private to the user
// (owned by them, no access for others, never through a symbolic link), in the user's runtime
// folder ($XDG_RUNTIME_DIR, else /run/user/UID) or, where there is none, /tmp/lunvex-UID. Files
// are replaced whole (written under a temporary name, then renamed) and read with a bound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lunvex::tool {

// A file descriptor, owned.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd();
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class StatusFolder {
public:
    // The folder, made when missing; nullopt with `problem` set when no private one can be
    // had (a folder of that name that another user owns or others may enter, a link).
    static std::optional<StatusFolder> open(std::string& problem);

    const std::string& path() const { return path_; }
    // Replaces `name` whole with `text`; false with `problem` set.
    bool write(const std::string& name, const std::string& text, std::string& problem) const;
    // The text of `name` when it is a regular file of this user of at most kMostBytes.
    std::optional<std::string> read(const std::string& name) const;
    void remove(const std::string& name) const;
    // The records' names (visible names ending in .json), at most kMostNames of them.
    std::vector<std::string> names() const;
    // Temporary files left by processes that ended while writing, older than a minute.
    void remove_leftovers() const;

    static constexpr size_t kMostBytes = 16 * 1024;
    static constexpr size_t kMostNames = 256;

private:
    // Calls `each` with the folder's entries, at most a few thousand of them.
    void visit(const std::function<void(const std::string&)>& each) const;
    StatusFolder(OwnedFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    OwnedFd fd_;
    std::string path_;
};

// The start time of process `pid` (clock ticks after boot), nullopt when it does not run.
std::optional<uint64_t> process_start(int64_t pid);
// This process's network namespace (its inode number), 0 where the system does not say.
uint64_t net_namespace();

}  // namespace lunvex::tool

/*
 * Finds or makes the user's private record folder and does the file work in it. StatusFolder::open
 * picks the place and keeps an open descriptor; later calls name files relative to that
 * descriptor, so they stay in the folder that was checked even if its path is renamed or replaced.
 * Records are written under a hidden temporary name and renamed into place, which is why names()
 * skips dot names and remove_leftovers() looks only at them. Two free functions read process and
 * network namespace identity from /proc.
 */
#include "status_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "capture_status.hpp"

namespace lunvex::tool {
namespace {

constexpr mode_t kPrivate = 0700;
// Bounds one walk of the folder, whatever has piled up in it; "." and ".." count towards it.
constexpr size_t kMostEntriesLooked = 4096;
constexpr time_t kLeftoverAfterSeconds = 60;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder `name` in `parent` (an open folder, or AT_FDCWD for an absolute name), made
// when `make` says so and it is missing. It must be this user's and closed to everyone else,
// and is never reached through a symbolic link: otherwise anyone could read or plant records.
OwnedFd private_folder(int parent, const std::string& name, bool make, std::string& problem) {
    // EEXIST is no failure: whatever already has the name is judged by the checks below, just like
    // a folder made now.
    if (make && ::mkdirat(parent, name.c_str(), kPrivate) != 0 && errno != EEXIST) {
        problem = name + " cannot be made: " + std::strerror(errno);
        return OwnedFd();
    }
    // O_NOFOLLOW guards only the last part of the name; links in the parts before it are still
    // followed.
    OwnedFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        problem = name + (error == ELOOP || error == ENOTDIR
                              ? std::string(" is a link or no folder")
                              : " cannot be opened: " + std::string(std::strerror(error)));
        return OwnedFd();
    }
    struct stat info {};
    // The open descriptor is examined, not the name, so the folder checked is the one that is
    // used, whatever happens to the name meanwhile.
    if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) {
        problem = name + " belongs to another user";
        return OwnedFd();
    }
    // 077 covers the group's and the others' bits: 0750 leaves 050 and is refused, 0700 leaves 0
    // and passes.
    if ((info.st_mode & 077) != 0) {
        problem = name + " is open to other users (chmod 700 it)";
        return OwnedFd();
    }
    return fd;
}

bool ends_with(const std::string& text, const char* end) {
    const size_t size = std::strlen(end);
    return text.size() >= size && text.compare(text.size() - size, size, end) == 0;
}

}  // namespace

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Without this check a self-move would close the descriptor and then lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// Tries $XDG_RUNTIME_DIR, then /run/user/UID, then /tmp. Only an unusable base moves the search
// on: once a base is accepted, a bad "lunvex" folder in it ends the search with a problem.
std::optional<StatusFolder> StatusFolder::open(std::string& problem) {
    const std::string user = std::to_string(::geteuid());
    std::vector<std::string> runtime;
    // A relative value is ignored, as it would name a different folder for each working directory.
    if (const char* named = std::getenv("XDG_RUNTIME_DIR"); named != nullptr && named[0] == '/') {
        runtime.emplace_back(named);
    }
    runtime.push_back("/run/user/" + user);
    for (const std::string& base : runtime) {
        // A runtime folder that is not this user's own is passed over, as it may be another
        // user's (after su, for one).
        std::string passed_over;
        // The base itself is not made, only looked at; its problem is dropped because the next
        // place may do.
        const OwnedFd parent = private_folder(AT_FDCWD, base, false, passed_over);
        if (!parent.valid()) continue;
        OwnedFd fd = private_folder(parent.get(), "lunvex", true, problem);
        if (!fd.valid()) {
            // private_folder names only "lunvex", so the base is put in front to give the whole
            // path.
            problem = base + "/" + problem;
            return std::nullopt;
        }
        return StatusFolder(std::move(fd), base + "/lunvex");
    }
    const std::string shared = "/tmp/lunvex-" + user;
    OwnedFd fd = private_folder(AT_FDCWD, shared, true, problem);
    if (!fd.valid()) return std::nullopt;
    return StatusFolder(std::move(fd), shared);
}

bool StatusFolder::write(const std::string& name, const std::string& text,
                         std::string& problem) const {
    // The name holds the process number: a temporary file of that name is a leftover.
    const std::string temporary = "." + name + ".tmp";
    ::unlinkat(fd_.get(), temporary.c_str(), 0);
    // O_EXCL makes the open fail if the name is back after the unlink, so the text goes into a new
    // file and never into an existing one.
    OwnedFd file(::openat(fd_.get(), temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool written = file.valid();
    // A write may take only part of the text, so the loop goes on from `done`; an interrupted one
    // is repeated. Empty text skips the loop and publishes an empty file.
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t count = ::write(file.get(), text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        written = count > 0;
        if (written) done += static_cast<size_t>(count);
    }
    // Readers see the old record or the new one, never a part.
    if (written && ::renameat(fd_.get(), temporary.c_str(), fd_.get(), name.c_str()) == 0) {
        return true;
    }
    problem = path_ + "/" + name + " cannot be written: " + std::strerror(errno);
    ::unlinkat(fd_.get(), temporary.c_str(), 0);
    return false;
}

std::optional<std::string> StatusFolder::read(const std::string& name) const {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the
    // regular-file check then refuses it.
    const OwnedFd file(
        ::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || static_cast<size_t>(info.st_size) > kMostBytes) {
        return std::nullopt;
    }
    // One byte of room beyond the limit shows growth: a file of exactly 16384 bytes is returned,
    // while a 16385th byte read means it is too long.
    std::string text(kMostBytes + 1, '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::read(file.get(), text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        done += static_cast<size_t>(count);
    }
    if (done > kMostBytes) return std::nullopt;  // it grew since the look at its size
    text.resize(done);
    return text;
}

void StatusFolder::remove(const std::string& name) const {
    ::unlinkat(fd_.get(), name.c_str(), 0);
}

void StatusFolder::visit(const std::function<void(const std::string&)>& each) const {
    // A fresh open rather than a dup: closedir will close this descriptor, and fd_ must stay open.
    // It also has its own read position, so each visit starts at the first entry.
    const int copy = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
    // fdopendir takes over the descriptor only on success, so on failure it is closed here.
    if (!dir) {
        ::close(copy);
        return;
    }
    size_t looked = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (++looked > kMostEntriesLooked) return;
        each(entry->d_name);
    }
}

std::vector<std::string> StatusFolder::names() const {
    std::vector<std::string> found;
    visit([&](const std::string& name) {
        // Hidden names are left out, which keeps unfinished temporary files away from readers. The
        // order is the directory's own, not sorted, and names past the limit are dropped.
        if (found.size() < kMostNames && name[0] != '.' && ends_with(name, ".json")) {
            found.push_back(name);
        }
    });
    return found;
}

void StatusFolder::remove_leftovers() const {
    const time_t now = std::time(nullptr);
    // The age test spares a file another process may be writing now: one last changed 60 s ago
    // stays, 61 s ago goes. A symbolic link is judged by its own time, not its target's.
    visit([&](const std::string& name) {
        struct stat info {};
        if (name[0] == '.' && ends_with(name, ".tmp") &&
            ::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            now - info.st_mtime > kLeftoverAfterSeconds) {
            ::unlinkat(fd_.get(), name.c_str(), 0);
        }
    });
}

std::optional<uint64_t> process_start(int64_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    char text[4096];
    const ssize_t count = ::read(file.get(), text, sizeof text);
    if (count <= 0) return std::nullopt;
    // The buffer has no closing zero, so the count read bounds the text.
    return process_start_of(std::string_view(text, static_cast<size_t>(count)));
}

uint64_t net_namespace() {
    struct stat info {};
    // stat follows the link to the namespace itself, so processes in the same network namespace
    // get the same inode number.
    if (::stat("/proc/self/ns/net", &info) != 0) return 0;
    return static_cast<uint64_t>(info.st_ino);
}

}  // namespace lunvex::tool

/*
 * Makes uniquely named working folders, on a tmpfs of their own or inside a given parent, and
 * takes them away again when their owner is destroyed. Creation reports failure through a problem
 * text and an empty path or an unmounted folder, which the destructor takes into account.
 * Separately, a reaper thread watches a folder and deletes files as they are renamed into it. It
 * sleeps on two descriptors, one for folder events and one for its owner's request to stop.
 */
#include "scratch_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace lunvex::bench {
namespace {

std::string fresh_folder(const std::string& parent, std::string& problem) {
    std::string pattern = parent + "/lunvex-toolbench-XXXXXX";
    // The call replaces the X's in the string itself, which then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        problem = "cannot make a folder in " + parent + ": " + std::strerror(errno);
        return {};
    }
    return pattern;
}

// The names are collected before the caller deletes anything, so removals do not disturb the
// directory walk. A folder that cannot be opened gives an empty list.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

ScratchFolder ScratchFolder::tmpfs(uint64_t tmpfs_bytes) {
    ScratchFolder folder;
    folder.path_ = fresh_folder("/tmp", folder.problem_);
    if (!folder.ok()) return folder;
    const std::string size = "size=" + std::to_string(tmpfs_bytes);
    if (::mount("lunvex-toolbench", folder.path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                size.c_str()) != 0) {
        // The path stays set and the mounted flag false, so the destructor removes the plain
        // folder without trying to unmount it.
        folder.problem_ =
            "cannot mount a tmpfs (root is needed): " + std::string(std::strerror(errno));
        return folder;
    }
    folder.mounted_ = true;
    return folder;
}

ScratchFolder ScratchFolder::inside(const std::string& parent) {
    ScratchFolder folder;
    folder.path_ = fresh_folder(parent, folder.problem_);
    return folder;
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : path_(std::move(other.path_)), mounted_(other.mounted_), problem_(std::move(other.problem_)) {
    // A moved-from string has no guaranteed content. Cleared, it tells the other object's
    // destructor that there is nothing to remove.
    other.path_.clear();
    other.mounted_ = false;
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    // The order matters: the files go while the tmpfs is still mounted, and rmdir fails on a mount
    // point or a folder with entries. MNT_DETACH lets the unmount go ahead even if something still
    // has a file open there.
    empty(false);
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
}

void ScratchFolder::sync() const {
    // The descriptor only names the file system: syncfs flushes all of it, not just this folder.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void ScratchFolder::empty(bool sync_first) {
    if (sync_first) sync();
    for (const std::string& name : files_in(path_)) ::unlink((path_ + "/" + name).c_str());
}

uint64_t ScratchFolder::free_bytes() const {
    struct statvfs space {};
    if (::statvfs(path_.c_str(), &space) != 0) return 0;
    // Widened before the multiplication. The count is of blocks open to unprivileged users, in
    // fragment-size units: 1000 blocks of 4096 give 4096000 bytes.
    return uint64_t{space.f_bavail} * space.f_frsize;
}

// The mount table's line whose device numbers are the folder's names its source and type.
std::string ScratchFolder::device() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return "?";
    const std::string numbers =
        std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, devices, root, point, word;
        fields >> id >> parent >> devices >> root >> point;
        if (devices != numbers) continue;
        // A varying number of optional fields ends at a lone dash, with type and source after it.
        // From "30 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw" comes "/dev/sda1 (ext4, device
        // 8:1)".
        while (fields >> word && word != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        return source + " (" + type + ", device " + numbers + ")";
    }
    return "device " + numbers;
}

Reaper::Reaper(const std::string& folder) : folder_(folder) {
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    // Watches renames into the folder, not creations, so a file still being written under a
    // temporary name there is left alone. If any step fails no thread starts, and the destructor
    // just closes what was opened.
    if (inotify_ < 0 || stop_ < 0 ||
        ::inotify_add_watch(inotify_, folder.c_str(), IN_MOVED_TO) < 0) {
        return;
    }
    thread_ = std::thread([this] { run(); });
}

Reaper::~Reaper() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // Wakes the poll at once; the descriptors are closed only after the join, as the thread
        // uses them until then.
        [[maybe_unused]] const ssize_t done = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
}

void Reaper::run() {
    // Aligned because the event records are read in place through a cast pointer.
    alignas(inotify_event) char events[64 * 1024];
    for (;;) {
        pollfd waits[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(waits, 2, 1000) < 0 && errno != EINTR) return;
        if (waits[1].revents != 0) return;
        // The descriptor does not block, so after a time-out the read fails and the loop below is
        // skipped.
        const ssize_t got = ::read(inotify_, events, sizeof events);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && ::unlink((folder_ + "/" + event->name).c_str()) == 0)
                removed_.fetch_add(1);
            // Records vary in length: the header, then as many name bytes as its len field says,
            // padding included.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace lunvex::bench

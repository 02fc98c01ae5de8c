// Where the tool benchmark writes: a tmpfs it mounts itself, or a folder of its own on a file
// system the user names; both emptied and removed with the object. A reaper can remove each
// frame file as soon as it has its final name, so that a capture of more frames than the
// folder could hold still meets a file system that only holds the frames in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace lunvex::bench {

class ScratchFolder {
public:
    // A tmpfs of `tmpfs_bytes` mounted on a fresh folder under /tmp.
    static ScratchFolder tmpfs(uint64_t tmpfs_bytes);
    // A fresh folder inside `parent`.
    static ScratchFolder inside(const std::string& parent);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(const ScratchFolder&) = delete;
    ~ScratchFolder();

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    const std::string& path() const { return path_; }
    // Removes every file in it; with `sync_first`, the file system is synced first so that
    // nothing of the last turn is still being written back when the next begins.
    void empty(bool sync_first);
    // Waits until everything written into the file system is on its device.
    void sync() const;
    uint64_t free_bytes() const;
    // The device and file system behind the folder, e.g. "/dev/vda (ext4)".
    std::string device() const;

private:
    ScratchFolder() = default;
    std::string path_;
    bool mounted_ = false;
    std::string problem_;
};

// Removes every file that is renamed into (or closed for writing in) a folder, from a thread
// of its own, on the processors the calling thread has.
class Reaper {
public:
    explicit Reaper(const std::string& folder);
    ~Reaper();
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;
    uint64_t removed() const { return removed_.load(); }

private:
    void run();
    std::string folder_;
    int inotify_ = -1;
    int stop_ = -1;  // an eventfd
    std::atomic<uint64_t> removed_{0};
    std::thread thread_;
};

}  // namespace lunvex::bench

// An advisory lock between processes, held on a lock file for the life of the owner.
#pragma once

#include <memory>

#include "folder.hpp"

namespace lunvex::platform {

class FileLock {
public:
    // The open lock file; each platform defines it.
    struct Native;

    FileLock();
    explicit FileLock(std::unique_ptr<Native> native);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();  // releases the lock

    bool is_held() const { return native_ != nullptr; }

private:
    std::unique_ptr<Native> native_;
};

// Opens (creating when missing) the lock file `name` in `folder` and waits for its exclusive
// lock; destroying or replacing `held` releases it. A link at `name` is never followed.
// 0 or -errno.
int lock_file(const Folder& folder, const char* name, FileLock& held);

}  // namespace lunvex::platform

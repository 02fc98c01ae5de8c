// An advisory lock between processes, held on a lock file for the life of the owner.
#pragma once

#include "unique_fd.hpp"

namespace lunvex::platform {

// Opens (creating when missing) the lock file `name` in the open folder `folder_fd` and waits
// for its exclusive lock; closing `held` releases it. 0 or -errno.
int lock_file(int folder_fd, const char* name, UniqueFd& held);

}  // namespace lunvex::platform

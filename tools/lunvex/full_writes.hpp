// Writing a whole buffer to a file descriptor with as few system calls as the kernel allows.
#pragma once

#include <cstddef>

namespace lunvex::fits {

// 0 once all `size` bytes are written, or the errno of the failure; a write that makes no
// progress is a full disk (ENOSPC).
int write_fully(int fd, const void* bytes, size_t size);

}  // namespace lunvex::fits

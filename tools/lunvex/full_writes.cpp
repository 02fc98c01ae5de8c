/*
 * Repeats write(2), advancing past each partial count until nothing remains; a size of 0 makes no
 * call and returns 0.
 */
#include "full_writes.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace lunvex::fits {

int write_fully(int fd, const void* bytes, size_t size) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t done = ::write(fd, at, size);
        // Interrupted before any byte was written, so the same range is tried again.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return done < 0 ? errno : ENOSPC;
        at += done;
        size -= static_cast<size_t>(done);
    }
    return 0;
}

}  // namespace lunvex::fits

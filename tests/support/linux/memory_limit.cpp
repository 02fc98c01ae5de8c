/*
 * Bounds the process's address space through the soft RLIMIT_AS and reads VmSize, the size that
 * limit applies to, so the two can be compared.
 */
#include "memory_limit.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace lunvex::test {

uint64_t memory_in_use() {
    std::ifstream status("/proc/self/status");
    // The figure is in kB: "VmSize: 2048 kB" gives 2048 * 1024 = 2097152 bytes, as stoull skips
    // leading blanks and stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Only the soft limit moves; the hard limit is untouched, so the old soft limit can be put back.
MemoryLimit::MemoryLimit(uint64_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return;
    previous_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    applied_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
}

MemoryLimit::~MemoryLimit() {
    rlimit limit{};
    // Reading the limit again keeps the current hard limit when the old soft one returns.
    if (!applied_ || ::getrlimit(RLIMIT_AS, &limit) != 0) return;
    limit.rlim_cur = previous_;
    ::setrlimit(RLIMIT_AS, &limit);
}

bool make_sparse_file(const char* path, uint64_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return sized;
}

}  // namespace lunvex::test

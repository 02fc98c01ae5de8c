/*
 * Keeps concurrently running tests apart: a NetBlock locks a numbered file and derives loopback
 * addresses from that number, while a ScopedDataHome points XDG_DATA_HOME at a fresh folder until
 * destroyed.
 */
#include "test_net.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace lunvex::test {
namespace {
constexpr int kBlocks = 4000;
constexpr const char* kLockFolder = "/tmp/lunvex-test-net";
}  // namespace

NetBlock::NetBlock() {
    ::mkdir(kLockFolder, 0777);
    for (int block = 0; block < kBlocks; ++block) {
        const std::string path = std::string(kLockFolder) + "/" + std::to_string(block);
        // An flock lasts until every copy of its descriptor is closed; O_CLOEXEC stops a program
        // the test starts from holding the block.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        // Without LOCK_NB the search would wait on a taken block instead of trying the next.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            block_ = block;
            lock_ = fd;
            return;
        }
        ::close(fd);
    }
    std::fprintf(stderr, "no free loopback address block\n");
    std::abort();
}

NetBlock::~NetBlock() {
    if (lock_ >= 0) ::close(static_cast<int>(lock_));  // closing releases the lock
}

std::string NetBlock::address(int n) const {
    // Blocks start at 127.20.0.x so that 127.0.0.1 and the demo's addresses stay out of the way.
    const int a = 20 + block_ / 250;
    const int b = block_ % 250;
    return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(n);
}

ScopedDataHome::ScopedDataHome() {
    char pattern[] = "/tmp/lunvex-home-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    path_ = made;
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        had_previous_ = true;
        // Copied because the setenv below may invalidate getenv's pointer.
        previous_ = old;
    }
    ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
}

ScopedDataHome::~ScopedDataHome() {
    if (had_previous_) {
        ::setenv("XDG_DATA_HOME", previous_.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code ignored;
    // The error code overload reports failure without throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace lunvex::test

// The frame ring under an address-space limit (Linux's RLIMIT_AS): a ring that cannot be
// allocated whole leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "stream/frame_ring.hpp"

namespace lunvex {
namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The process's address space in use now (VmSize), in bytes.
rlim_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    rlim_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kilobytes;
            break;
        }
    }
    return kilobytes * 1024;
}

TEST(FrameRing, FailedAllocationLeavesNoBuffer) {
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
    rlimit tight = previous;
    tight.rlim_cur = mapped_bytes() + (rlim_t{1} << 30);  // room for less than the ring
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    FrameRing ring;
    const int status = ring.allocate();
    setrlimit(RLIMIT_AS, &previous);
    EXPECT_EQ(status, -12);
    EXPECT_FALSE(ring.allocated());
    EXPECT_EQ(ring.slot(0), nullptr);
}
#endif

}  // namespace
}  // namespace lunvex

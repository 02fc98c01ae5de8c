// Memory that runs out inside an export comes back as -12, never as an exception through the
// C interface: connect meets a setup file far larger than the memory it may use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "camera_fixture.hpp"
#include "memory_limit.hpp"

namespace lunvex::test {
namespace {

// The sanitizers' allocators report a refused mapping as a fault of their own and end the
// process instead of letting operator new throw, so the case runs only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAllocatorThrows = false;
#else
constexpr bool kAllocatorThrows = true;
#endif

constexpr uint64_t kSetupFileBytes = uint64_t{1} << 40;  // sparse: takes no disk
constexpr uint64_t kMemorySlack = uint64_t{4} << 30;     // the frame ring and the threads fit

class MemoryExhaustion : public SimulatedCameraTest {};

TEST_F(MemoryExhaustion, ASetupFileBeyondMemoryFailsConnectWithNoMemory) {
    if (!kAllocatorThrows) GTEST_SKIP() << "the sanitizer's allocator ends the process instead";
    ASSERT_TRUE(std::filesystem::create_directory(home_.path() + "/Lunvex"));
    ASSERT_TRUE(make_sparse_file(home_.setup_file().c_str(), kSetupFileBytes));
    const uint64_t in_use = memory_in_use();
    ASSERT_GT(in_use, 0u);

    int32_t status = 0;
    {
        const MemoryLimit limit(in_use + kMemorySlack);
        ASSERT_TRUE(limit.applied());
        status = connect();
    }
    EXPECT_EQ(status, LUNVEX_ENOMEM);
    // A late failure: the connection runs and is ended by the caller.
    EXPECT_EQ(lunvex_camera_disconnect(camera_.get()), 0);
    std::filesystem::remove(home_.setup_file());
}

}  // namespace
}  // namespace lunvex::test

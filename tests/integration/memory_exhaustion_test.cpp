// Memory that runs out inside an export comes back as -12, never as an exception through the
// C interface: connect meets a setup file far larger than the address space it may use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "camera_fixture.hpp"

namespace lunvex::test {
namespace {

// The sanitizers' allocators report a refused mapping as a fault of their own and end the
// process instead of letting operator new throw, so the case runs only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAllocatorThrows = false;
#else
constexpr bool kAllocatorThrows = true;
#endif

constexpr off_t kSetupFileBytes = off_t{1} << 40;       // sparse: takes no disk
constexpr rlim_t kAddressSpaceSlack = rlim_t{4} << 30;  // the frame ring and the threads fit

rlim_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Lowers the soft address-space limit for its lifetime; the hard limit is untouched, so the
// old soft limit can be put back.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_AS, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        applied_ = ::setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceLimit() {
        if (applied_) ::setrlimit(RLIMIT_AS, &previous_);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool applied() const { return applied_; }

private:
    rlimit previous_{};
    bool applied_ = false;
};

class MemoryExhaustion : public SimulatedCameraTest {};

TEST_F(MemoryExhaustion, ASetupFileBeyondMemoryFailsConnectWithNoMemory) {
    if (!kAllocatorThrows) GTEST_SKIP() << "the sanitizer's allocator ends the process instead";
    const std::string folder = home_.path() + "/Lunvex";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const int fd = ::open(home_.setup_file().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, kSetupFileBytes) == 0;
    ::close(fd);
    ASSERT_TRUE(sized);
    const rlim_t in_use = address_space_in_use();
    ASSERT_GT(in_use, 0u);

    int32_t status = 0;
    {
        const AddressSpaceLimit limit(in_use + kAddressSpaceSlack);
        ASSERT_TRUE(limit.applied());
        status = connect();
    }
    EXPECT_EQ(status, LUNVEX_ENOMEM);
    // A late failure: the connection runs and is ended by the caller.
    EXPECT_EQ(lunvex_camera_disconnect(camera_.get()), 0);
    ::unlink(home_.setup_file().c_str());
}

}  // namespace
}  // namespace lunvex::test

// Connect, disconnect, liveness, versions and clock synchronisation through the public
// interface, against a simulated camera.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "camera_fixture.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts raw directory entries, so "." and ".." are included, and for /proc/self/fd also the
// descriptor opendir itself holds. The extras are the same in every call, so only compare two
// results with each other. A folder that cannot be opened gives 0.
int count_entries(const char* folder) {
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

class ConnectionTest : public SimulatedCameraTest {};

TEST_F(ConnectionTest, ConnectTalksToTheCameraInOrderAndTakesItsPause) {
    const auto start = Clock::now();
    ASSERT_EQ(connect(), 0);
    EXPECT_GE(Clock::now() - start, 5000ms);
    EXPECT_TRUE(is_lunvex_camera_connected(camera_.get()));

    const auto requests = sim_->requests();
    ASSERT_GE(requests.size(), 3u);
    // The clock synchronisation runs beside connect's own commands; connect's come in order.
    std::vector<std::pair<int, int>> connect_commands;
    for (const auto& request : requests) {
        if (request.group == 9) continue;
        connect_commands.emplace_back(request.group, request.command);
    }
    // An ASSERT, because the three lookups below would read past the end of a shorter list.
    ASSERT_GE(connect_commands.size(), 3u);
    EXPECT_EQ(connect_commands[0], std::make_pair(4, 3));
    EXPECT_EQ(connect_commands[1], std::make_pair(4, 1));
    EXPECT_EQ(connect_commands[2], std::make_pair(8, 1));  // the setup-file update
    // Looks at the unfiltered list: the clock synchronisation and connect's commands draw on one
    // counter, so whichever leaves first carries 0.
    EXPECT_EQ(requests.front().sequence, 0);

    lunvex_version_info info;
    ASSERT_EQ(lunvex_camera_get_firmware_version(camera_.get(), &info), 0);
    EXPECT_EQ(std::memcmp(&info.fpga_version, sim_->config().fpga_version.data(), 15), 0);
    EXPECT_EQ(std::memcmp(&info.firmware_version, sim_->config().firmware_version.data(), 15), 0);

    // A connect on a connected handle is refused and must leave the existing connection untouched,
    // which the version read below confirms.
    EXPECT_EQ(lunvex_camera_connect(camera_.get(), net_.camera().c_str(), net_.host().c_str()),
              LUNVEX_EALREADY);
    EXPECT_EQ(lunvex_camera_get_firmware_version(camera_.get(), &info), 0);  // still running

    EXPECT_EQ(lunvex_camera_disconnect(camera_.get()), 0);
    EXPECT_EQ(lunvex_camera_disconnect(camera_.get()), LUNVEX_EINVAL);
    EXPECT_FALSE(is_lunvex_camera_connected(camera_.get()));
    EXPECT_EQ(lunvex_camera_get_firmware_version(camera_.get(), &info), LUNVEX_EINVAL);

    // A second connection starts its sequence numbers at 0 again.
    sim_->clear_requests();
    ASSERT_EQ(connect(), 0);
    // The record was emptied after the disconnect, so its front is the new connection's first
    // request.
    EXPECT_EQ(sim_->requests().front().sequence, 0);
}

TEST_F(ConnectionTest, ClockSynchronisationSendsTheHostTimeAfterTheConnectedMark) {
    ASSERT_EQ(connect(), 0);
    ASSERT_TRUE(sim_->wait_for_request(9, 0, 1, 2s));
    const auto requests = sim_->requests();
    for (const auto& request : requests) {
        if (request.group != 9) continue;
        ASSERT_EQ(request.payload.size(), 8u);
        uint64_t sent = 0;
        // The time is eight bytes, lowest first, so the loop shifts them in from byte 7 down. With
        // 0x10, 0x27 and six zeros, it reaches 0x27 at byte 1 and ends at 0x2710, or 10000
        // microseconds.
        for (int i = 7; i >= 0; --i) sent = (sent << 8) | request.payload[static_cast<size_t>(i)];
        // The unsigned difference wraps if the sent time lies after the arrival, and the cast
        // turns that into a negative number: 5 microseconds ahead gives -5, which the check for at
        // least 0 catches.
        const int64_t skew = static_cast<int64_t>(request.arrival_unix_us - sent);
        EXPECT_GE(skew, 0);
        EXPECT_LT(skew, 1000000);
        break;
    }
    // The next synchronisation follows 30 s later.
    EXPECT_TRUE(sim_->wait_for_request(9, 0, 2, 40s));
}

TEST_F(ConnectionTest, AnUnansweredSynchronisationStopsItButNothingElse) {
    sim::FaultPlan plan;
    sim::CommandRule silence;
    silence.group = 9;
    silence.command = 0;
    silence.fault = sim::CommandFault::Silence;
    plan.commands.push_back(silence);
    sim_->set_fault_plan(plan);
    ASSERT_EQ(connect(), 0);
    ASSERT_TRUE(sim_->wait_for_request(9, 0, 1, 2s));
    // Silence proves something only because the wait outlasts the 30 s period: even counted from
    // the end of a reply wait of about 5 s, a second request would be due after 35 s.
    EXPECT_FALSE(sim_->wait_for_request(9, 0, 2, 40s));
    sim_->clear_fault_plan();
    lunvex_version_info info;
    EXPECT_EQ(lunvex_camera_get_firmware_version(camera_.get(), &info), 0);
}

TEST_F(ConnectionTest, ShortVersionReplyWritesNothing) {
    ASSERT_EQ(connect(), 0);
    sim::FaultPlan plan;
    sim::CommandRule shorter;
    shorter.group = 0;
    shorter.command = 0;
    shorter.fault = sim::CommandFault::ShortPayload;
    // One byte short of the 15 that the connect test compares.
    shorter.payload_length = 14;
    plan.commands.push_back(shorter);
    sim_->set_fault_plan(plan);
    lunvex_version_info info;
    // A known fill makes any write to the caller's struct visible; zeros could be mistaken for
    // real version numbers.
    std::memset(&info, 0x77, sizeof info);
    EXPECT_EQ(lunvex_camera_get_firmware_version(camera_.get(), &info), LUNVEX_EBADMSG);
    EXPECT_EQ(info.fpga_version.major, 0x77);
    // Nobody called disconnect, yet the answer is false after the short reply. A false result
    // therefore does not prove that the handle was closed.
    EXPECT_FALSE(is_lunvex_camera_connected(camera_.get()));
}

TEST_F(ConnectionTest, RefusedArgumentsAndAddressesLeaveNothingOpen) {
    // Whatever the fixture already holds open or runs is in both the earlier and the later count,
    // so only leftovers of the refused calls can make them differ.
    const int fds_before = count_entries("/proc/self/fd");
    const int threads_before = count_entries("/proc/self/task");
    // The table below keeps bare pointers into these two strings, so they must outlive it and stay
    // unchanged.
    const std::string host = net_.host();
    const std::string cam = net_.camera();
    struct Case {
        const char* camera_ip;
        const char* host_ip;
        int32_t status;
    };
    // The malformed rows fail as text: 256 exceeds an octet's 255, and "127.0.0" has only three
    // parts. The last row is well formed and gets as far as the system, whose negated error number
    // comes back.
    const Case cases[] = {
        {nullptr, host.c_str(), LUNVEX_EINVAL},      {cam.c_str(), nullptr, LUNVEX_EINVAL},
        {"10.0.0.256", host.c_str(), LUNVEX_EINVAL}, {cam.c_str(), "127.0.0", LUNVEX_EINVAL},
        {cam.c_str(), "198.51.100.7", -99},  // no adapter holds it: the bind fails
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lunvex_camera_connect(camera_.get(), c.camera_ip, c.host_ip), c.status);
        EXPECT_FALSE(is_lunvex_camera_connected(camera_.get()));
        // A failed connect must leave the handle as if never connected; otherwise the next row
        // could meet LUNVEX_EALREADY instead of its own status.
        EXPECT_EQ(lunvex_camera_disconnect(camera_.get()), LUNVEX_EINVAL);
    }
    EXPECT_EQ(lunvex_camera_connect(nullptr, cam.c_str(), host.c_str()), LUNVEX_EINVAL);
    EXPECT_EQ(count_entries("/proc/self/fd"), fds_before);
    EXPECT_EQ(count_entries("/proc/self/task"), threads_before);
    EXPECT_EQ(sim_->requests().size(), 0u);
}

TEST_F(ConnectionTest, SecondHandleOnTheSameHostAddressFailsAtTheBind) {
    ASSERT_EQ(connect(), 0);
    Handle second = make_handle();
    // The first handle's sockets already hold the host address; -98 is Linux's EADDRINUSE,
    // negated.
    EXPECT_EQ(lunvex_camera_connect(second.get(), net_.camera().c_str(), net_.host().c_str()), -98);
    EXPECT_FALSE(is_lunvex_camera_connected(second.get()));
    EXPECT_TRUE(is_lunvex_camera_connected(camera_.get()));
}

TEST_F(ConnectionTest, NoCameraTimesOutButStaysConnectedUntilDisconnect) {
    const auto start = Clock::now();
    EXPECT_EQ(
        lunvex_camera_connect(camera_.get(), net_.address(5).c_str(), net_.address(4).c_str()),
        LUNVEX_ETIMEDOUT);
    const auto took = Clock::now() - start;
    // Slightly under the 5 s reply wait, to allow for timer rounding. The upper limit below covers
    // two such waits, about 10 s, with 3 s to spare.
    EXPECT_GE(took, 4900ms);
    // The clock synchronisation starts with the connected mark and may take the channel first:
    // then the exposure read waits out the clock's reply wait before its own.
    EXPECT_LT(took, 13000ms);
    lunvex_version_info info;
    // LUNVEX_EINVAL is what an unconnected handle returns, so any other status, even a time-out,
    // shows that the handle still counts as connected.
    EXPECT_NE(lunvex_camera_get_firmware_version(camera_.get(), &info), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_disconnect(camera_.get()), 0);
}

TEST_F(ConnectionTest, DestroyingAConnectedHandleStopsEverything) {
    const int fds_before = count_entries("/proc/self/fd");
    const int threads_before = count_entries("/proc/self/task");
    ASSERT_EQ(connect(), 0);
    // Makes sure that connect really started threads, without which the equal counts at the end
    // would prove nothing.
    EXPECT_GT(count_entries("/proc/self/task"), threads_before);
    // No disconnect comes first, and the counts follow without a pause, so threads and descriptors
    // must be gone by the time the reset returns.
    camera_.reset();
    EXPECT_EQ(count_entries("/proc/self/fd"), fds_before);
    EXPECT_EQ(count_entries("/proc/self/task"), threads_before);
    lunvex_camera_destroy(nullptr);
}

// A plain TEST without the camera fixture: each refusal has to come from the handle's own state,
// as no connect was ever tried.
TEST(FreshHandle, IsNotConnectedAndRefusesCameraOperations) {
    Handle camera = make_handle();
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(is_lunvex_camera_connected(camera.get()));
    EXPECT_FALSE(is_lunvex_camera_connected(nullptr));
    lunvex_version_info info;
    lunvex_camera_properties properties;
    lunvex_frame_info frame{};
    uint16_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(lunvex_camera_disconnect(camera.get()), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_firmware_version(camera.get(), &info), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_properties(camera.get(), &properties), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_read_frame_ready_event(camera.get(), &frame), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_frame_data(camera.get(), &frame, &data, &size), LUNVEX_EINVAL);
}

}  // namespace
}  // namespace lunvex::test

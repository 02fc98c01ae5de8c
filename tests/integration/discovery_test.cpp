// Discovery on a link of the test's own: a host namespace and a camera namespace joined by a
// veth pair (10 Gbit/s), the simulator announcing itself so that the host learns it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "LunvexClient.h"
#include "camera_network.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;

lunvex_camera_address* const kUntouched = reinterpret_cast<lunvex_camera_address*>(0x5a5a);

TEST(Discovery, AbsentArgumentsWriteNothing) {
    lunvex_camera_address* cameras = kUntouched;
    size_t count = 7;
    EXPECT_EQ(lunvex_get_cameras(nullptr, &count), LUNVEX_EINVAL);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(lunvex_get_cameras(&cameras, nullptr), LUNVEX_EINVAL);
    EXPECT_EQ(cameras, kUntouched);
}

class DiscoveryNetwork : public CameraNetworkTest {
protected:
    // Host 10.0.0.3 (and a second address), camera 10.0.0.2 on vc0 with a known MAC.
    void link() {
        ASSERT_TRUE(
            link_namespaces(*host_, {"10.0.0.3/24", "10.0.0.30/24"}, *camera_, {"10.0.0.2/24"}));
        InNetns in_camera(*camera_);
        ASSERT_EQ(ip({"link", "set", "vc0", "down"}), 0);
        ASSERT_EQ(ip({"link", "set", "vc0", "address", kCameraMac}), 0);
        ASSERT_EQ(ip({"link", "set", "vc0", "up"}), 0);
    }

    void start_camera() {
        sim::SimulatorConfig config;
        config.camera_ip = "10.0.0.2";
        config.host_ip = "10.0.0.3";
        sim_ = start_camera_in(*camera_, config);
        ASSERT_NE(sim_, nullptr);
    }

    static constexpr const char* kCameraMac = "02:4c:56:00:00:02";
};

TEST_F(DiscoveryNetwork, EmptyNeighbourTableIsAnError) {
    InNetns in_host(*host_);
    lunvex_camera_address* cameras = kUntouched;
    size_t count = 7;
    EXPECT_EQ(lunvex_get_cameras(&cameras, &count), LUNVEX_EIO);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cameras, kUntouched);
}

TEST_F(DiscoveryNetwork, ConfiguredNeighboursAreNeverProbed) {
    ASSERT_NO_FATAL_FAILURE(link());
    InNetns in_host(*host_);
    // Entries made before the camera announces stay as configured, although a camera answers
    // behind the permanent one.
    ASSERT_EQ(
        ip({"neigh", "add", "10.0.0.2", "dev", "vh0", "lladdr", kCameraMac, "nud", "permanent"}),
        0);
    ASSERT_EQ(ip({"neigh", "add", "10.0.0.4", "dev", "vh0", "lladdr", kCameraMac, "nud", "noarp"}),
              0);
    ASSERT_NO_FATAL_FAILURE(start_camera());

    lunvex_camera_address* cameras = kUntouched;
    size_t count = 7;
    ASSERT_EQ(lunvex_get_cameras(&cameras, &count), 0);
    EXPECT_EQ(cameras, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(sim_->requests().size(), 0u);
}

TEST_F(DiscoveryNetwork, ListsTheCameraFromTheAdaptersFirstAddressAndLeavesOutAStranger) {
    ASSERT_NO_FATAL_FAILURE(link());
    ASSERT_NO_FATAL_FAILURE(start_camera());
    InNetns in_host(*host_);
    ASSERT_TRUE(wait_for_neighbour("10.0.0.2", 5s)) << "the announcement teaches the host";
    // A learnt neighbour that is no camera: its probe times out.
    ASSERT_EQ(ip({"neigh", "add", "10.0.0.9", "dev", "vh0", "lladdr", "02:00:00:00:00:09", "nud",
                  "stale"}),
              0);

    lunvex_camera_address* cameras = nullptr;
    size_t count = 0;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(lunvex_get_cameras(&cameras, &count), 0);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(count, 1u);
    ASSERT_NE(cameras, nullptr);
    lunvex_camera_address expected{};
    std::strcpy(expected.camera_ip, "10.0.0.2");
    std::strcpy(expected.host_ip, "10.0.0.3");
    EXPECT_EQ(std::memcmp(&cameras[0], &expected, sizeof expected), 0)
        << cameras[0].camera_ip << " from " << cameras[0].host_ip;
    std::free(cameras);

    // The camera's connect pause and the stranger's reply time-out, 5 s each.
    EXPECT_GE(elapsed, 10s);
    EXPECT_EQ(sim_->request_count(0, 0), 1u);
    EXPECT_EQ(sim_->request_count(0, 1), 1u);
    for (const sim::RecordedRequest& request : sim_->requests())
        EXPECT_EQ(request.sender_ip, "10.0.0.3");
}

}  // namespace
}  // namespace lunvex::test

// Storing addresses, reboot and factory reset: on the test's loopback addresses where the host
// keeps its address, in namespaces of the test's own where the host adapter is re-addressed.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LunvexClient.h"
#include "camera_fixture.hpp"
#include "camera_network.hpp"
#include "setup_file_helpers.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;

// The stored address at `offset` of a properties image, as its dotted text.
std::string stored_address(const std::array<uint8_t, 87>& image, size_t offset) {
    return std::to_string(image[offset + 3]) + "." + std::to_string(image[offset + 2]) + "." +
           std::to_string(image[offset + 1]) + "." + std::to_string(image[offset]);
}
// Byte offsets into the properties image. Each address takes four bytes, 10 to 13 and 14 to 17.
constexpr size_t kLocalIp = 10;
constexpr size_t kHostIp = 14;

TEST(Addressing, HandleMustBeConnectedAndTheTextPresent) {
    Handle fresh = make_handle();
    ASSERT_NE(fresh, nullptr);
    // The texts here are valid addresses, so the refusal can only come from the handle: null in
    // one call, never connected in the next.
    EXPECT_EQ(lunvex_camera_set_camera_ip(nullptr, "10.0.0.2"), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_set_camera_ip(fresh.get(), "10.0.0.2"), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_set_expected_host_ip(fresh.get(), "10.0.0.3"), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_reboot(nullptr), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_reboot(fresh.get()), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_factory_reset(fresh.get()), LUNVEX_EINVAL);
}

class LoopbackAddressing : public SimulatedCameraTest {};

TEST_F(LoopbackAddressing, SettersSendTheOctetsOfAnAcceptedTextOnly) {
    ASSERT_EQ(connect(), 0);
    const struct {
        const char* text;
        bool accepted;
        // The octets in the order of the text, the reverse of the stored image. Refused texts
        // leave it empty, and the loop moves on before reading it.
        std::array<uint8_t, 4> payload;
    } cases[] = {
        {"10.0.0.256", false, {}},
        {"10.0.0", false, {}},
        {"10 .0.0.2", false, {}},
        {"-246.0.0.2", false, {}},
        {"10.0.0.2 more words", true, {10, 0, 0, 2}},
        {"10. 0. 0. 7", true, {10, 0, 0, 7}},
    };
    for (uint8_t command : {uint8_t{0}, uint8_t{1}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (command == 0 ? " as camera" : " as host"));
            // Forgets the requests of the connect and of earlier cases, so that the empty list and
            // the count of one below speak of this text alone.
            sim_->clear_requests();
            const int32_t status = command == 0
                                       ? lunvex_camera_set_camera_ip(camera_.get(), c.text)
                                       : lunvex_camera_set_expected_host_ip(camera_.get(), c.text);
            if (!c.accepted) {
                EXPECT_EQ(status, LUNVEX_EINVAL);
                EXPECT_TRUE(sim_->requests().empty()) << "nothing is sent";
                continue;
            }
            EXPECT_EQ(status, 0);
            ASSERT_EQ(sim_->request_count(2, command), 1u);
            const std::vector<uint8_t> payload(c.payload.begin(), c.payload.end());
            for (const sim::RecordedRequest& request : sim_->requests()) {
                // A setter may cause requests of other groups too, such as the read-back for the
                // setup file; only group 2 carries the address.
                if (request.group == 2) {
                    EXPECT_EQ(request.payload, payload);
                }
            }
        }
    }
    // The handle is connected here, so this refusal is due to the missing text alone.
    EXPECT_EQ(lunvex_camera_set_camera_ip(camera_.get(), nullptr), LUNVEX_EINVAL);

    // Only what the camera stores changed; the running connection goes on, and the setup file
    // shows the stored addresses, read back after each change.
    const auto image = sim_->properties_image();
    EXPECT_EQ(stored_address(image, kLocalIp), "10.0.0.7");
    EXPECT_EQ(stored_address(image, kHostIp), "10.0.0.7");
    EXPECT_TRUE(is_lunvex_camera_connected(camera_.get()));
    const auto file = file_bytes(home_.setup_file());
    ASSERT_TRUE(file.has_value());
    EXPECT_NE(file->find("<camera_ip>10.0.0.7</camera_ip>"), std::string::npos) << *file;
    EXPECT_NE(file->find("<host_ip>10.0.0.7</host_ip>"), std::string::npos) << *file;
}

TEST_F(LoopbackAddressing, RebootWithANewCameraAddressReconnectsFromTheSameHost) {
    ASSERT_EQ(connect(), 0);
    // Only the camera's address changes; the expected host address stays what it was, so no
    // adapter has to be re-addressed.
    const std::string moved = net_.address(3);
    ASSERT_EQ(lunvex_camera_set_camera_ip(camera_.get(), moved.c_str()), 0);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(lunvex_camera_reboot(camera_.get()), 0);
    // Two pauses of 5 s and the 5 s of connect.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(sim_->reboot_count(), 1u);
    EXPECT_EQ(sim_->camera_ip(), moved);
    EXPECT_TRUE(is_lunvex_camera_connected(camera_.get()));
    const auto requests = sim_->requests();
    ASSERT_FALSE(requests.empty());
    // The newest request comes from the reconnect, so its sender shows which host address the
    // library bound.
    EXPECT_EQ(requests.back().sender_ip, net_.host());
}

TEST_F(LoopbackAddressing, RebootFromAnAddressNoAdapterHoldsIsRefused) {
    // The test's loopback address is local only through the route of 127/8; lo holds 127.0.0.1.
    ASSERT_EQ(connect(), 0);
    // A changed host address is what makes the reboot look for an adapter to move; the test before
    // this one keeps it and succeeds on the same kind of address.
    ASSERT_EQ(lunvex_camera_set_expected_host_ip(camera_.get(), net_.address(4).c_str()), 0);
    EXPECT_EQ(lunvex_camera_reboot(camera_.get()), LUNVEX_ESRCH);
    EXPECT_FALSE(is_lunvex_camera_connected(camera_.get()));
    EXPECT_TRUE(sim_->wait_for_reboots(1, 10s)) << "the camera has restarted all the same";
}

// A host namespace with vh0 (10.0.0.5/24 and 192.168.7.1/16) and a camera namespace with vc0,
// which holds the camera's first address 10.0.0.7 and the factory address 10.0.0.2.
class NamespaceAddressing : public CameraNetworkTest {
protected:
    void SetUp() override {
        CameraNetworkTest::SetUp();
        // A skip in the base class's SetUp returns from that function only, so without this check
        // the set-up would go on without its namespaces.
        if (IsSkipped()) return;
        ASSERT_TRUE(link_namespaces(*host_, {"10.0.0.5/24", "192.168.7.1/16"}, *camera_,
                                    {"10.0.0.7/24", "10.0.0.2/24"}));
        sim::SimulatorConfig config;
        config.camera_ip = "10.0.0.7";
        config.host_ip = "10.0.0.5";
        sim_ = start_camera_in(*camera_, config);
        ASSERT_NE(sim_, nullptr);
        handle_ = make_handle();
        ASSERT_NE(handle_, nullptr);
        // This object lives until the end of SetUp only, so each test makes its own before it
        // calls the library or reads the adapter's addresses.
        InNetns in_host(*host_);
        ASSERT_EQ(lunvex_camera_connect(handle_.get(), "10.0.0.7", "10.0.0.5"), 0);
    }

    void TearDown() override {
        // Without this the handle, a member, would outlive TearDown and be destroyed only after
        // the base class had cleaned up.
        handle_.reset();
        CameraNetworkTest::TearDown();
    }

    Handle handle_;
};

TEST_F(NamespaceAddressing, RebootMovesTheHostAdapterToTheNewExpectedAddress) {
    InNetns in_host(*host_);
    ASSERT_EQ(lunvex_camera_set_expected_host_ip(handle_.get(), "10.0.0.3"), 0);
    ASSERT_EQ(lunvex_camera_reboot(handle_.get()), 0);

    // The old prefix length, the old address gone, the other address kept.
    EXPECT_EQ(addresses_of("vh0"), (std::vector<std::string>{"192.168.7.1/16", "10.0.0.3/24"}));
    EXPECT_EQ(sim_->host_ip(), "10.0.0.3");
    EXPECT_TRUE(is_lunvex_camera_connected(handle_.get()));
    const auto requests = sim_->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().sender_ip, "10.0.0.3");
}

TEST_F(NamespaceAddressing, WithoutTheRightToReaddressTheConnectFails) {
    InNetns in_host(*host_);
    ASSERT_EQ(lunvex_camera_set_expected_host_ip(handle_.get(), "10.0.0.3"), 0);
    int32_t status = 0;
    {
        // Limited to this block, so that only the reboot runs without the right; `status` is
        // declared outside to outlast it.
        WithoutNetAdmin unprivileged;
        status = lunvex_camera_reboot(handle_.get());
    }
    EXPECT_EQ(status, -99) << "10.0.0.3 cannot be bound: no adapter holds it";
    EXPECT_FALSE(is_lunvex_camera_connected(handle_.get()));
    // The list is the one SetUp made, in its order; a successful move would have put the new
    // address last.
    EXPECT_EQ(addresses_of("vh0"), (std::vector<std::string>{"10.0.0.5/24", "192.168.7.1/16"}));
}

TEST_F(NamespaceAddressing, FactoryResetEndsAtTheFactoryAddresses) {
    InNetns in_host(*host_);
    // Drops what the connect in SetUp sent, since a request of group 4 left from it would be taken
    // for the stop below.
    sim_->clear_requests();
    ASSERT_EQ(lunvex_camera_factory_reset(handle_.get()), 0);

    // The reconnect can reach this address because SetUp gave it to vc0 beside 10.0.0.7.
    EXPECT_EQ(sim_->camera_ip(), "10.0.0.2");
    EXPECT_EQ(sim_->host_ip(), "10.0.0.3");
    EXPECT_EQ(addresses_of("vh0"), (std::vector<std::string>{"192.168.7.1/16", "10.0.0.3/24"}));
    EXPECT_TRUE(is_lunvex_camera_connected(handle_.get()));

    // Stop, the two addresses first octet first, the restart, and after it the reconnect.
    std::vector<std::pair<uint16_t, uint8_t>> order;
    // A request of group 4 counts only while the list is empty. The stop is thus kept as the first
    // entry, and those the reconnect sends after the restart are left out.
    for (const sim::RecordedRequest& request : sim_->requests())
        if (request.group == 2 || request.group == 3 || (request.group == 4 && order.empty()))
            order.emplace_back(request.group, request.command);
    // Pairs of group and command: the stop, the camera's address, the host's address, the restart.
    const std::vector<std::pair<uint16_t, uint8_t>> expected{{4, 1}, {2, 0}, {2, 1}, {3, 4}};
    EXPECT_EQ(order, expected);
    for (const sim::RecordedRequest& request : sim_->requests()) {
        if (request.group != 2) continue;
        const std::vector<uint8_t> factory_camera{10, 0, 0, 2};
        const std::vector<uint8_t> factory_host{10, 0, 0, 3};
        EXPECT_EQ(request.payload, request.command == 0 ? factory_camera : factory_host);
    }
}

}  // namespace
}  // namespace lunvex::test

// A host and a camera on a link of their own: two namespaces of the test (see netns.hpp), the
// simulator's sockets and threads in the camera's, and the library's in the host's.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lunvex_sim/camera_simulator.hpp"
#include "netns.hpp"
#include "platform/interface_list.hpp"
#include "platform/neighbour_table.hpp"
#include "platform/udp_socket.hpp"
#include "test_net.hpp"

namespace lunvex::test {

// A dotted text as a number whose most significant byte is the first octet.
inline uint32_t ipv4(const char* text) {
    const std::optional<sockaddr_in> endpoint = platform::ipv4_endpoint(text, 0);
    if (!endpoint) std::abort();
    return ntohl(endpoint->sin_addr.s_addr);
}

// Starts a simulator that lives in `camera` for good; null when it cannot start.
inline std::unique_ptr<sim::CameraSimulator> start_camera_in(const Netns& camera,
                                                             const sim::SimulatorConfig& config) {
    InNetns in_camera(camera);
    auto simulator = std::make_unique<sim::CameraSimulator>(config);
    if (simulator->start() != 0) return nullptr;
    return simulator;
}

// Waits until the calling thread's neighbour table has an entry for `address`.
inline bool wait_for_neighbour(const char* address, std::chrono::milliseconds limit) {
    const uint32_t wanted = ipv4(address);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        std::vector<platform::NeighbourRow> rows;
        if (platform::read_neighbour_table(rows) == 0)
            for (const platform::NeighbourRow& row : rows)
                if (row.address == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The IPv4 addresses of `device` in the calling thread's namespace, in the kernel's order, as
// texts "a.b.c.d/prefix".
inline std::vector<std::string> addresses_of(const char* device) {
    std::vector<platform::Interface> interfaces;
    std::vector<std::string> texts;
    if (platform::read_interface_list(interfaces) != 0) return texts;
    const platform::Interface* found =
        platform::find_interface(interfaces, interface_index(device));
    if (found == nullptr) return texts;
    for (const platform::InterfaceAddress& held : found->ipv4) {
        std::string text;
        for (int shift = 24; shift >= 0; shift -= 8) {
            text += std::to_string((held.address >> shift) & 0xFF) + (shift > 0 ? "." : "");
        }
        texts.push_back(text + "/" + std::to_string(held.prefix_length));
    }
    return texts;
}

// A test with a host and a camera namespace, a temporary home and room for a simulator; it is
// skipped where namespaces cannot be made.
class CameraNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!can_make_netns()) GTEST_SKIP() << "needs the right to make namespaces";
        host_ = std::make_unique<Netns>();
        camera_ = std::make_unique<Netns>();
    }

    void TearDown() override {
        if (sim_) sim_->stop();
    }

    ScopedDataHome home_;
    std::unique_ptr<Netns> host_;
    std::unique_ptr<Netns> camera_;
    std::unique_ptr<sim::CameraSimulator> sim_;
};

}  // namespace lunvex::test

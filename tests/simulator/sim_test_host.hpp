// The host's end of both channels for the simulator's own tests: raw sockets on the host
// address, so that what the simulator sends is seen byte for byte, without the library.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lunvex_sim/camera_simulator.hpp"
#include "platform/udp_socket.hpp"
#include "protocol/byte_order.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/pixel_format.hpp"
#include "protocol/properties_image.hpp"
#include "test_net.hpp"

namespace lunvex::test {

// One datagram as received, with its sender. An empty `bytes` is a real datagram without payload,
// which differs from the nullopt that the receive calls give when nothing came. `from_port` is in
// host byte order.
struct Datagram {
    std::vector<uint8_t> bytes;
    std::string from;
    uint16_t from_port = 0;
};

// A decoded reply. The payload is a copy, so it stays valid after the datagram is gone.
struct SimReply {
    uint8_t sequence = 0;
    uint16_t group = 0;
    uint8_t command = 0;
    uint8_t status1 = 0;
    uint8_t status2 = 0;
    std::vector<uint8_t> payload;
    std::string from;
};

// Reads a nine-byte header: the type 2, a little-endian length, sequence, little-endian group,
// command and two status bytes. The length counts the header too: 13 means four payload bytes, at
// offsets 9 to 12.
inline std::optional<SimReply> parse_sim_reply(const Datagram& d) {
    if (d.bytes.size() < 9 || d.bytes[0] != 2) return std::nullopt;
    const auto length = wire::load_le<uint16_t>(&d.bytes[1]);
    // Below 9 the payload's end would lie before its start, and above the datagram's size it would
    // lie past the buffer. Bytes beyond the stated length are tolerated and left out.
    if (length < 9 || length > d.bytes.size()) return std::nullopt;
    SimReply reply{d.bytes[3], wire::load_le<uint16_t>(&d.bytes[4]),
                   d.bytes[6], d.bytes[7],
                   d.bytes[8], {d.bytes.begin() + 9, d.bytes.begin() + length},
                   d.from};
    return reply;
}

class SimHost {
public:
    // `host_ip` must be a dotted IPv4 address, since the parsed endpoint is dereferenced directly.
    // The default buffer request, 512 << 20 = 536,870,912 bytes, exceeds the pixel data of four
    // whole frames.
    explicit SimHost(const std::string& host_ip, int pixel_buffer = 512 << 20) {
        command_.open();
        command_.bind(*platform::ipv4_endpoint(host_ip.c_str(), protocol::kCommandHostPort));
        pixel_.open();
        // Requested before the bind, so that the size is settled before the first datagram can
        // queue up.
        pixel_.request_receive_buffer(pixel_buffer);
        pixel_.bind(*platform::ipv4_endpoint(host_ip.c_str(), protocol::kPixelHostPort));
    }

    // Returns without waiting for the reply, which receive_command() or transact() picks up. The
    // payload may hold at most 65,535 bytes, as its size is narrowed to 16 bits.
    void send_request(const std::string& camera_ip, uint8_t sequence, uint16_t group,
                      uint8_t command, const std::vector<uint8_t>& payload = {}) {
        const auto request = protocol::build_request(sequence, group, command, payload.data(),
                                                     static_cast<uint16_t>(payload.size()));
        send_bytes(camera_ip, request.data(), request.size());
    }
    // Sends the bytes as they are, so a test can also send a malformed request. They leave from
    // the bound command port.
    void send_bytes(const std::string& camera_ip, const uint8_t* bytes, size_t length) {
        command_.send_to(bytes, length,
                         *platform::ipv4_endpoint(camera_ip.c_str(), protocol::kCommandCameraPort));
    }

    std::optional<Datagram> receive_command(std::chrono::milliseconds timeout) {
        return receive(command_, timeout);
    }
    std::optional<Datagram> receive_pixel(std::chrono::milliseconds timeout) {
        return receive(pixel_, timeout);
    }

    // One request and the first datagram that comes back within the time-out.
    std::optional<SimReply> transact(
        const std::string& camera_ip, uint8_t sequence, uint16_t group, uint8_t command,
        const std::vector<uint8_t>& payload = {},
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        send_request(camera_ip, sequence, group, command, payload);
        const auto datagram = receive_command(timeout);
        // A time-out and a datagram that does not parse both end as nullopt. The reply's sequence
        // is not compared here; that is left to the caller.
        if (!datagram) return std::nullopt;
        return parse_sim_reply(*datagram);
    }

    platform::UdpSocket& pixel_socket() { return pixel_; }

private:
    static std::optional<Datagram> receive(platform::UdpSocket& socket,
                                           std::chrono::milliseconds timeout) {
        // Set on every call, because the socket keeps its last time-out and callers pass different
        // ones.
        socket.set_receive_timeout_ms(static_cast<int>(timeout.count()));
        // Larger than any UDP payload over IPv4 (65,507 bytes), so no datagram is cut short.
        std::vector<uint8_t> buffer(65536);
        sockaddr_in sender{};
        const long n = socket.receive_from(buffer.data(), buffer.size(), sender);
        // Zero is not a failure: the camera's start announcement is an empty datagram.
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        const auto text = protocol::address_text(ntohl(sender.sin_addr.s_addr));
        return Datagram{std::move(buffer), text.data(), ntohs(sender.sin_port)};
    }

    platform::UdpSocket command_;
    platform::UdpSocket pixel_;
};

// The octets of a dotted address, read independently of the simulator's code.
inline std::vector<uint8_t> octets_of(const std::string& dotted) {
    // Starting from zero gives fields that do not parse a defined value: "10.1" yields {10, 1, 0,
    // 0}.
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
            static_cast<uint8_t>(d)};
}

// A simulator on the test's own addresses and the host's end of its channels. Tests adjust
// config_ in their constructor; SetUp starts the camera and takes its announcement.
class SimFixture : public ::testing::Test {
protected:
    explicit SimFixture(int pixel_buffer = 512 << 20) : host_(net_.host(), pixel_buffer) {
        config_.camera_ip = net_.camera();
        config_.host_ip = net_.host();
        config_.stranger_ip = net_.stranger();
    }
    // The host's sockets are already bound by the constructor, so the announcement finds a
    // receiver. Taking it here keeps it from being read as a test's first pixel datagram.
    void SetUp() override {
        camera_ = std::make_unique<sim::CameraSimulator>(config_);
        ASSERT_EQ(camera_->start(), 0);
        ASSERT_TRUE(host_.receive_pixel(std::chrono::milliseconds(1000)).has_value())
            << "the start's announcement";
    }

    std::optional<SimReply> ask(
        uint16_t group, uint8_t command, const std::vector<uint8_t>& payload = {},
        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        // The sequence wraps from 255 to 0.
        return host_.transact(camera_->camera_ip(), sequence_++, group, command, payload, timeout);
    }
    // The payload of a reply that must come and report success.
    std::vector<uint8_t> ok(uint16_t group, uint8_t command,
                            const std::vector<uint8_t>& payload = {}) {
        const auto reply = ask(group, command, payload);
        // A non-fatal check: after a failure the test goes on with the payload of the error reply,
        // or with an empty one if no reply came.
        EXPECT_TRUE(reply && reply->status1 == 0 && reply->status2 == 0)
            << "(" << group << ", " << int(command) << ")";
        return reply ? reply->payload : std::vector<uint8_t>{};
    }

    // The order matters: `host_` is built from the addresses of `net_`, and the camera, declared
    // after both, is destroyed before them.
    NetBlock net_;
    SimHost host_;
    sim::SimulatorConfig config_;
    std::unique_ptr<sim::CameraSimulator> camera_;
    uint8_t sequence_ = 0;
};

}  // namespace lunvex::test

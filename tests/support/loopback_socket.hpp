// A UDP socket bound to 127.0.0.1 on a port the system picks, and the endpoint that reaches
// it: the same on every system.
#pragma once

#include <gtest/gtest.h>

#include "platform/udp_socket.hpp"

namespace lunvex::test {

struct LoopbackSocket {
    platform::UdpSocket socket;
    sockaddr_in endpoint{};

    LoopbackSocket() {
        EXPECT_EQ(socket.open(), 0);
        EXPECT_EQ(socket.bind(*platform::ipv4_endpoint("127.0.0.1", 0)), 0);
        const int port = socket.local_port();
        EXPECT_GT(port, 0);
        endpoint = *platform::ipv4_endpoint("127.0.0.1", static_cast<uint16_t>(port));
        // Every receive in the tests ends on its own even if a wake-up fails.
        EXPECT_EQ(socket.set_receive_timeout_ms(5000), 0);
    }
};

}  // namespace lunvex::test

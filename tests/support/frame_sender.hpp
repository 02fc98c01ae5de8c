// A plain sender standing in for the camera's pixel stream, for tests of the pixel channel on
// real loopback sockets: datagrams of a frame whose every pixel byte is the frame's tag.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp_socket.hpp"

namespace lunvex::test {

using Bytes = std::vector<uint8_t>;

inline Bytes datagram(uint32_t index, size_t length, uint8_t fill) {
    Bytes b(length, fill);
    for (size_t i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(index >> (8 * i));
    return b;
}

// Frame `tag`: its first datagram carries timestamp 1000 + tag, every pixel byte is `tag`.
inline Bytes frame_datagram(uint32_t index, uint8_t tag) {
    Bytes b = datagram(index, index == 14915 ? 6112 : 8208, tag);
    if (index == 0) {
        std::memset(b.data() + 16, 0, 8);
        b[16] = static_cast<uint8_t>(1000 + tag);
        b[17] = static_cast<uint8_t>((1000 + tag) >> 8);
    }
    return b;
}

class Sender {
public:
    Sender(const std::string& from, const std::string& to) {
        EXPECT_EQ(socket_.open(), 0);
        EXPECT_EQ(socket_.bind(*platform::ipv4_endpoint(from.c_str(), 0)), 0);
        peer_ = *platform::ipv4_endpoint(to.c_str(), 2138);
    }
    void send(const Bytes& bytes) {
        EXPECT_EQ(socket_.send_to(bytes.data(), bytes.size(), peer_), 0);
    }
    void send_frame(uint8_t tag, uint32_t from = 0, uint32_t to = 14915) {
        for (uint32_t k = from; k <= to; ++k) send(frame_datagram(k, tag));
    }
    // The same, pausing 1 ms after every `burst` datagrams: for a receiver slower than
    // loopback (Wine's loses datagrams at about 300 MB/s).
    void send_frame_paced(uint8_t tag, uint32_t burst) {
        for (uint32_t k = 0; k <= 14915; ++k) {
            send(frame_datagram(k, tag));
            if ((k + 1) % burst == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    platform::UdpSocket socket_;
    sockaddr_in peer_{};
};

}  // namespace lunvex::test

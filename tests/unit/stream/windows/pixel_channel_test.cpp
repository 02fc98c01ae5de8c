// The pixel channel on Winsock, run under Wine: the receiver thread takes a paced frame from a
// plain sender through its batch receive into the ring, passes over an oversized datagram, and
// a stop wakes it at once. Wine keeps up at about 100 MB/s, so each
// frame is sent at about 65 MB/s, and a frame broken by a loss is followed by another, three at
// the most. Linux's counterpart is tests/unit/stream/pixel_channel_test.cpp.
#include "stream/pixel_channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "elapsed.hpp"
#include "frame_sender.hpp"

namespace lunvex {
namespace {

using test::Bytes;
using test::datagram;
using test::frame_datagram;
using test::Sender;

// Wine binds no loopback address but 127.0.0.1 (others fail with WSAEADDRINUSE), so camera
// and host share it; ctest runs the tests that bind its camera ports one at a time
// (cmake/platform_tests.cmake). A stranger's datagrams are tested on Linux and in the batch
// receive's own tests.
constexpr const char* kHost = "127.0.0.1";
constexpr const char* kCamera = "127.0.0.1";

TEST(WindowsPixelChannel, ReceiverAssemblesAPacedFrameAndStopsAtOnce) {
    PixelChannel channel;
    ASSERT_EQ(channel.open(kCamera, kHost), 0);
    ASSERT_EQ(channel.allocate_ring(), 0);
    ASSERT_EQ(channel.start_receiver(), 0);
    EXPECT_GT(channel.receive_buffer_bytes(), 0);
    Sender camera(kCamera, kHost);

    bool whole = false;
    for (uint8_t tag = 1; tag <= 3 && !whole; ++tag) {
        SCOPED_TRACE(tag);
        camera.send(datagram(1, 9001, 0xEE));  // longer than any pixel datagram
        camera.send_frame_paced(tag, 8);
        lunvex_frame_info info{-1, 0};
        const int status = channel.wait_for_frame(5000, info);
        if (status == -105) continue;  // a loss broke the frame: the next one
        ASSERT_EQ(status, 0);
        EXPECT_EQ(uint64_t{info.timestamp}, 1000u + tag);
        uint16_t* data = nullptr;
        size_t pixels = 0;
        ASSERT_EQ(channel.frame_data(info.slot, &data, &pixels), 0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        size_t wrong = 0;
        for (size_t i = 0; i < 2 * pixels; ++i) wrong += bytes[i] != tag;
        EXPECT_EQ(wrong, 0u);
        whole = true;
    }
    EXPECT_TRUE(whole);
    EXPECT_EQ(channel.system_drops(), 0u);  // Windows keeps no drop count

    // The receiver waits up to 500 ms per receive; the stop event ends the wait before that.
    const auto start = test::SteadyClock::now();
    channel.stop();
    EXPECT_LT(test::elapsed_ms(start), 450);
}

}  // namespace
}  // namespace lunvex

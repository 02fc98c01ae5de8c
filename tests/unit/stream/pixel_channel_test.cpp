// The pixel channel on a real loopback socket, fed by a plain sender standing in for the camera:
// what the kernel actually hands the receiver (true lengths, sender addresses, shutdown) and
// the channel's life cycle, also when it was set up only in part.
#include "stream/pixel_channel.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_sender.hpp"
#include "platform/udp_socket.hpp"
#include "test_net.hpp"

namespace lunvex {
namespace {

using Bytes = std::vector<uint8_t>;
using test::datagram;
using test::frame_datagram;
using test::Sender;

class PixelChannelTest : public ::testing::Test {
protected:
    void start() {
        ASSERT_EQ(channel.open(net.camera().c_str(), net.host().c_str()), 0);
        ASSERT_EQ(channel.allocate_ring(), 0);
        ASSERT_EQ(channel.start_receiver(), 0);
    }
    const uint8_t* slot_bytes(int32_t slot) {
        uint16_t* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(channel.frame_data(slot, &data, &size), 0);
        return reinterpret_cast<const uint8_t*>(data);
    }

    test::NetBlock net;
    PixelChannel channel;
};

TEST_F(PixelChannelTest, OpenRefusesBadAddressesAndATakenPort) {
    const std::string camera = net.camera();
    const std::string host = net.host();
    EXPECT_EQ(channel.open(camera.c_str(), "127.0.0"), -22);
    EXPECT_EQ(channel.open(camera.c_str(), nullptr), -22);
    EXPECT_EQ(channel.open("127.0.0.256", host.c_str()), -22);
    ASSERT_EQ(channel.open(camera.c_str(), host.c_str()), 0);
    PixelChannel second;
    EXPECT_EQ(second.open(camera.c_str(), host.c_str()), -22);
    // The failed opens closed their sockets: once the first channel is gone, the port is free.
    channel.stop();
    EXPECT_EQ(second.open(camera.c_str(), host.c_str()), 0);
}

TEST_F(PixelChannelTest, PartlySetUpChannelStopsAndStopsAgain) {
    uint16_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(channel.start_receiver(), -22);  // never without a socket and a ring
    ASSERT_EQ(channel.open(net.camera().c_str(), net.host().c_str()), 0);
    EXPECT_EQ(channel.start_receiver(), -22);
    EXPECT_EQ(channel.frame_data(0, &data, &size), -2);
    ASSERT_EQ(channel.allocate_ring(), 0);
    EXPECT_EQ(channel.frame_data(0, &data, &size), 0);
    channel.stop();
    EXPECT_EQ(channel.frame_data(0, &data, &size), -2);
    channel.stop();
    lunvex_frame_info info{};
    EXPECT_EQ(channel.wait_for_frame(10, info), -5);
    start();  // the same object sets up again after a stop
}

TEST_F(PixelChannelTest, FrameArrivesDespiteStrangersAndOversizedDatagrams) {
    start();
    Sender camera(net.camera(), net.host());
    Sender stranger(net.stranger(), net.host());
    camera.send_frame(7, 0, 5000);
    stranger.send(frame_datagram(5001, 0xEE));  // right index, wrong sender
    camera.send(datagram(5001, 9001, 0xEE));    // right index, not a pixel datagram
    camera.send(Bytes{});
    camera.send_frame(7, 5001, 14915);

    lunvex_frame_info info{-7, 0};
    ASSERT_EQ(channel.wait_for_frame(5000, info), 0);
    EXPECT_EQ(int32_t{info.slot}, 0);
    EXPECT_EQ(uint64_t{info.timestamp}, 1007u);
    const uint8_t* frame = slot_bytes(0);
    size_t wrong = 0;
    for (size_t i = 0; i < 122189760; ++i) wrong += frame[i] != 7;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(PixelChannelTest, RepeatedLastDatagramIsReportedAfterTheFrame) {
    start();
    Sender camera(net.camera(), net.host());
    camera.send_frame(1);
    camera.send(frame_datagram(14915, 1));
    lunvex_frame_info info{};
    ASSERT_EQ(channel.wait_for_frame(5000, info), 0);
    EXPECT_EQ(int32_t{info.slot}, 0);
    EXPECT_EQ(uint64_t{info.timestamp}, 1001u);
    EXPECT_EQ(channel.wait_for_frame(5000, info), -105);
    EXPECT_EQ(channel.wait_for_frame(200, info), -138);
    EXPECT_EQ(int32_t{info.slot}, 0);  // untouched by the failed waits
}

TEST_F(PixelChannelTest, FrameDataChecksTheSlotAndReportsPixels) {
    start();
    uint16_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(channel.frame_data(16, &data, &size), -22);
    EXPECT_EQ(channel.frame_data(-1, &data, &size), -22);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(channel.frame_data(3, &data, &size), 0);
    EXPECT_EQ(size, 61094880u);
    uint16_t* first = nullptr;
    ASSERT_EQ(channel.frame_data(0, &first, &size), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(data) - reinterpret_cast<uint8_t*>(first), 3 * 122189760);
}

}  // namespace
}  // namespace lunvex

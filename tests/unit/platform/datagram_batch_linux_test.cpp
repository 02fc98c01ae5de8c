// What only Linux's batch receive has, from the kernel itself on loopback: runs that a sender's
// segmentation offload hands over whole to a socket with UDP GRO, with their segment size, and
// the socket's drop counter.
#include <gtest/gtest.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "loopback_socket.hpp"
#include "platform/datagram_batch.hpp"

namespace lunvex::platform {
namespace {

using test::LoopbackSocket;

TEST(DatagramBatchLinux, ARunArrivesWholeWithItsSegmentSize) {
    LoopbackSocket sender, receiver;
    ASSERT_TRUE(enable_coalescing(receiver.socket));
    // The sender's kernel cuts the buffer into 100-byte datagrams only on the wire; on
    // loopback the receiver that takes runs gets it as one.
    const int segment = 100;
    ASSERT_EQ(::setsockopt(sender.socket.native(), SOL_UDP, UDP_SEGMENT, &segment, sizeof segment),
              0);
    std::vector<uint8_t> run(350);
    for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<uint8_t>(i / 100 + 1);
    ASSERT_EQ(sender.socket.send_to(run.data(), run.size(), receiver.endpoint), 0);

    std::vector<uint8_t> first(16), rest(1000, 0);
    DatagramBatch batch(2, 2);
    batch.pieces(0)[0] = make_piece(first.data(), first.size());
    batch.pieces(0)[1] = make_piece(rest.data(), rest.size());
    batch.use_pieces(0, 2);
    ASSERT_EQ(batch.receive(receiver.socket, 1), 1u);
    EXPECT_EQ(batch.length(0), 350u);
    EXPECT_EQ(batch.segment_size(0), 100u);
    EXPECT_EQ(rest[100 - 16], 2);
    EXPECT_EQ(rest[350 - 16 - 1], 4);
}

TEST(DatagramBatchLinux, TheDropCountComesWithTheNextDatagramQueued) {
    LoopbackSocket sender, receiver;
    ASSERT_TRUE(report_drops(receiver.socket));
    receiver.socket.request_receive_buffer(1);  // the kernel's least: a few datagrams
    ASSERT_EQ(receiver.socket.set_receive_timeout_ms(100), 0);
    std::vector<uint8_t> payload(1000, 0x5A);
    constexpr unsigned kSent = 64;
    for (unsigned i = 0; i < kSent; ++i)
        ASSERT_EQ(sender.socket.send_to(payload.data(), payload.size(), receiver.endpoint), 0);

    std::vector<uint8_t> buffer(2048);
    DatagramBatch batch(8, 1);
    unsigned drained = 0;
    for (int round = 0; round < 100; ++round) {
        for (unsigned m = 0; m < 8; ++m) {
            batch.pieces(m)[0] = make_piece(buffer.data(), buffer.size());
            batch.use_pieces(m, 1);
        }
        const unsigned received = batch.receive(receiver.socket, 8);
        if (received == 0) break;
        drained += received;
    }
    ASSERT_GT(drained, 0u);
    ASSERT_LT(drained, kSent);
    // The datagrams queued before the overflow carry no count; the next one carries them all.
    ASSERT_EQ(sender.socket.send_to(payload.data(), payload.size(), receiver.endpoint), 0);
    batch.use_pieces(0, 1);
    ASSERT_EQ(batch.receive(receiver.socket, 1), 1u);
    EXPECT_EQ(batch.dropped(), kSent - drained);
}

}  // namespace
}  // namespace lunvex::platform

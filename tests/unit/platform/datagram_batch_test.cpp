// The batch receive on real loopback sockets, the same on every system (run on Linux and, under
// Wine, for Windows): where the bytes of each datagram land, what a receive reports for one
// that does not fit, which waits it makes and how a stop ends them.
#include "platform/datagram_batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "elapsed.hpp"
#include "loopback_socket.hpp"

namespace lunvex::platform {
namespace {

using Bytes = std::vector<uint8_t>;
using test::elapsed_ms;
using test::LoopbackSocket;
using Clock = test::SteadyClock;

constexpr size_t kHead = 16;
constexpr size_t kPlace = 100;
constexpr uint8_t kGuard = 0x77;

// A datagram of `length` bytes whose byte i is (tag + i) modulo 256.
Bytes datagram(uint8_t tag, size_t length) {
    Bytes b(length);
    for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(tag + i);
    return b;
}

// A batch whose every message scatters into a 16-byte header buffer of its own and a 100-byte
// place inside a larger area, as the receiver's header and slot place: guard bytes around each
// place show a write that reached beyond it.
struct ScatterBatch {
    static constexpr unsigned kMessages = 4;
    DatagramBatch batch{kMessages, 2};
    std::vector<uint8_t> heads = std::vector<uint8_t>(kMessages * kHead);
    std::vector<uint8_t> area = std::vector<uint8_t>(kMessages * (kPlace + 64), kGuard);

    uint8_t* head(unsigned m) { return heads.data() + m * kHead; }
    uint8_t* place(unsigned m) { return area.data() + m * (kPlace + 64) + 32; }
    void aim() {
        std::fill(area.begin(), area.end(), kGuard);
        for (unsigned m = 0; m < kMessages; ++m) {
            batch.pieces(m)[0] = make_piece(head(m), kHead);
            batch.pieces(m)[1] = make_piece(place(m), kPlace);
            batch.use_pieces(m, 2);
        }
    }
    // The guard bytes before and after message m's place are intact.
    bool guarded(unsigned m) {
        const uint8_t* at = place(m);
        return std::all_of(at - 32, at, [](uint8_t b) { return b == kGuard; }) &&
               std::all_of(at + kPlace, at + kPlace + 32, [](uint8_t b) { return b == kGuard; });
    }
};

// One batch receive on another thread: the messages it filled and how long it took, in
// milliseconds.
std::future<std::pair<unsigned, long>> receive_in_another_thread(ScatterBatch& s,
                                                                 UdpSocket& socket) {
    return std::async(std::launch::async, [&s, &socket] {
        const auto start = Clock::now();
        const unsigned received = s.batch.receive(socket, ScatterBatch::kMessages);
        return std::make_pair(received, elapsed_ms(start));
    });
}

TEST(DatagramBatch, EachDatagramIsScatteredThroughItsBuffersAndNeverPastTheirEnd) {
    struct Case {
        const char* what;
        size_t length;
        size_t reported_at_least;  // what length() gives at least
        bool beyond;               // reported as longer than the buffers hold
    };
    const Case cases[] = {
        {"fills both buffers exactly", kHead + kPlace, kHead + kPlace, false},
        {"ends inside the place", 40, 40, false},
        {"only part of a header", 5, 5, false},
        {"longer than both buffers", 300, kHead + kPlace + 1, true},
        {"empty", 0, 0, false},
    };
    LoopbackSocket sender, receiver;
    const sockaddr_in stranger = *ipv4_endpoint("127.0.0.9", 0);
    report_drops(receiver.socket);
    ScatterBatch s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.aim();
        const Bytes sent = datagram(static_cast<uint8_t>(c.length), c.length);
        ASSERT_EQ(sender.socket.send_to(sent.data(), sent.size(), receiver.endpoint), 0);
        ASSERT_EQ(s.batch.receive(receiver.socket, ScatterBatch::kMessages), 1u);
        const size_t length = s.batch.length(0);
        if (c.beyond)
            EXPECT_GE(length, c.reported_at_least);
        else
            EXPECT_EQ(length, c.length);
        EXPECT_EQ(s.batch.segment_size(0), 0u);
        EXPECT_TRUE(s.batch.from(0, sender.endpoint));
        EXPECT_FALSE(s.batch.from(0, stranger));
        const size_t in_head = std::min(c.length, kHead);
        EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + static_cast<long>(in_head), s.head(0)));
        const size_t in_place = std::min(c.length - in_head, kPlace);
        EXPECT_TRUE(std::equal(sent.begin() + static_cast<long>(in_head),
                               sent.begin() + static_cast<long>(in_head + in_place), s.place(0)));
        EXPECT_TRUE(std::all_of(s.place(0) + in_place, s.place(0) + kPlace,
                                [](uint8_t b) { return b == kGuard; }));
        EXPECT_TRUE(s.guarded(0));
    }
    EXPECT_EQ(s.batch.dropped(), 0u);
}

TEST(DatagramBatch, OneReceiveTakesWhatIsQueuedAndWaitsOnlyForTheFirst) {
    LoopbackSocket sender, receiver;
    ScatterBatch s;
    // Three queued datagrams, tagged by their first byte; the batch has room for four, so the
    // receive must end without waiting for a fourth (its time-out is 5 s).
    for (const uint8_t tag : {uint8_t{10}, uint8_t{20}, uint8_t{30}}) {
        const Bytes sent = datagram(tag, 60);
        ASSERT_EQ(sender.socket.send_to(sent.data(), sent.size(), receiver.endpoint), 0);
    }
    std::vector<uint8_t> seen;
    const auto start = Clock::now();
    for (int round = 0; round < 10 && seen.size() < 3; ++round) {
        s.aim();
        const unsigned received = s.batch.receive(receiver.socket, ScatterBatch::kMessages);
        for (unsigned m = 0; m < received; ++m) {
            EXPECT_EQ(s.batch.length(m), 60u);
            EXPECT_TRUE(
                std::equal(s.place(m), s.place(m) + 44, datagram(s.head(m)[0], 60).begin() + 16));
            seen.push_back(s.head(m)[0]);
        }
    }
    EXPECT_LT(elapsed_ms(start), 3000);
    EXPECT_EQ(seen, (std::vector<uint8_t>{10, 20, 30}));
}

TEST(DatagramBatch, AWaitingReceiveEndsWhenADatagramArrivesEveryTime) {
    LoopbackSocket sender, receiver;
    // Asked for or not, granted or refused (Wine refuses), coalescing leaves a lone datagram
    // whole: no segment size, or its own length.
    enable_coalescing(receiver.socket);
    ScatterBatch s;
    // A second round shows that the first receive left the socket able to wake the next.
    for (const uint8_t tag : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(tag);
        s.aim();
        auto waiting = receive_in_another_thread(s, receiver.socket);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Bytes sent = datagram(tag, 80);
        ASSERT_EQ(sender.socket.send_to(sent.data(), sent.size(), receiver.endpoint), 0);
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto [received, waited] = waiting.get();
        ASSERT_EQ(received, 1u);
        EXPECT_LT(waited, 3000);  // woken by the datagram, not by the 5 s time-out
        EXPECT_EQ(s.batch.length(0), 80u);
        EXPECT_TRUE(s.batch.segment_size(0) == 0 || s.batch.segment_size(0) == 80);
        EXPECT_EQ(s.head(0)[0], tag);
    }
}

TEST(DatagramBatch, AnEmptyQueueEndsAfterTheSocketsTimeOut) {
    LoopbackSocket receiver;
    ASSERT_EQ(receiver.socket.set_receive_timeout_ms(200), 0);
    ScatterBatch s;
    s.aim();
    const auto start = Clock::now();
    EXPECT_EQ(s.batch.receive(receiver.socket, ScatterBatch::kMessages), 0u);
    EXPECT_GE(elapsed_ms(start), 150);
    EXPECT_LT(elapsed_ms(start), 3000);
}

TEST(DatagramBatch, StopEndsAWaitingReceiveAndLaterOnesReturnAtOnce) {
    LoopbackSocket receiver;
    ScatterBatch s;
    s.aim();
    auto waiting = receive_in_another_thread(s, receiver.socket);
    // Long enough for the receive to wait; the result is the same if it has not yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    receiver.socket.shutdown();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [received, waited] = waiting.get();
    EXPECT_EQ(received, 0u);
    EXPECT_LT(waited, 3000);  // woken, not ended by its 5 s time-out

    const auto start = Clock::now();
    EXPECT_EQ(s.batch.receive(receiver.socket, ScatterBatch::kMessages), 0u);
    EXPECT_LT(elapsed_ms(start), 1000);
}

}  // namespace
}  // namespace lunvex::platform

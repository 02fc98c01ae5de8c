// IPv4 UDP sockets on the loopback address, the same on every system (run on Linux and, under
// Wine, for Windows).
#include "platform/udp_socket.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "elapsed.hpp"
#include "loopback_socket.hpp"

namespace lunvex::platform {
namespace {

using Clock = test::SteadyClock;
using test::elapsed_ms;

using test::LoopbackSocket;

// One receive on another thread: what it returned and how long it took, in milliseconds.
std::future<std::pair<long, long>> receive_in_another_thread(UdpSocket& socket) {
    return std::async(std::launch::async, [&socket] {
        char buffer[16];
        sockaddr_in sender{};
        const auto start = Clock::now();
        const long received = socket.receive_from(buffer, sizeof buffer, sender);
        return std::make_pair(received, elapsed_ms(start));
    });
}

TEST(Ipv4Endpoint, OnlyDottedAddresses) {
    const auto endpoint = ipv4_endpoint("127.0.0.1", 2139);
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(endpoint->sin_family, AF_INET);
    EXPECT_EQ(ntohs(endpoint->sin_port), 2139);
    EXPECT_EQ(ntohl(endpoint->sin_addr.s_addr), 0x7F000001u);
    for (const char* text : {"10.0.0.256", "10.0.0", "1.2.3.4.5", "0x7f.0.0.1", "camera", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ipv4_endpoint(text, 1).has_value());
    }
    EXPECT_FALSE(ipv4_endpoint(nullptr, 1).has_value());
}

TEST(UdpSocket, DatagramsCrossTheLoopbackWithTheSendersAddress) {
    LoopbackSocket a, b;
    const std::string text = "reply to 2139";
    ASSERT_EQ(a.socket.send_to(text.data(), text.size(), b.endpoint), 0);
    char buffer[64] = {};
    sockaddr_in sender{};
    ASSERT_EQ(b.socket.receive_from(buffer, sizeof buffer, sender), static_cast<long>(text.size()));
    EXPECT_EQ(std::string(buffer, text.size()), text);
    EXPECT_TRUE(same_address(sender, a.endpoint));
    EXPECT_EQ(sender.sin_port, a.endpoint.sin_port);
    EXPECT_GT(b.socket.request_receive_buffer(4 << 20), 0);
}

TEST(UdpSocket, ABlockedReceiveEndsWhenADatagramArrives) {
    LoopbackSocket a, b;
    auto receiver = receive_in_another_thread(b.socket);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(a.socket.send_to("late", 4, b.endpoint), 0);
    ASSERT_EQ(receiver.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [received, waited] = receiver.get();
    EXPECT_EQ(received, 4);
    EXPECT_LT(waited, 3000);  // woken by the datagram, not by the 5 s time-out
}

TEST(UdpSocket, ALongerDatagramIsCutAndShowsAsTruncatedOnlyWhenAsked) {
    LoopbackSocket a, b;
    const char datagram[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show);
        ASSERT_EQ(a.socket.send_to(datagram, sizeof datagram, b.endpoint), 0);
        char buffer[4] = {};
        sockaddr_in sender{};
        const long received =
            b.socket.receive_from(buffer, sizeof buffer, sender, {.show_truncation = show});
        if (show)
            EXPECT_GT(received, 4);
        else
            EXPECT_EQ(received, 4);
        EXPECT_EQ(std::memcmp(buffer, "0123", 4), 0);
    }
}

TEST(UdpSocket, AnEmptyQueueTimesOutOrAnswersAtOnceWithoutWaiting) {
    LoopbackSocket a;
    char buffer[16];
    sockaddr_in sender{};
    auto start = Clock::now();
    EXPECT_EQ(a.socket.receive_from(buffer, sizeof buffer, sender, {.no_wait = true}), -11);
    EXPECT_LT(elapsed_ms(start), 1000);

    ASSERT_EQ(a.socket.set_receive_timeout_ms(200), 0);
    start = Clock::now();
    EXPECT_EQ(a.socket.receive_from(buffer, sizeof buffer, sender), -11);
    EXPECT_GE(elapsed_ms(start), 150);
    EXPECT_LT(elapsed_ms(start), 3000);
}

TEST(UdpSocket, ASecondBindToAPortInUseFailsWithEaddrinuse) {
    LoopbackSocket taken;
    UdpSocket second;
    ASSERT_EQ(second.open(), 0);
    EXPECT_EQ(second.bind(taken.endpoint), -98);  // EADDRINUSE
}

TEST(UdpSocket, StopWakesABlockedReceiverAndLaterReceivesReturnAtOnce) {
    LoopbackSocket a;
    auto receiver = receive_in_another_thread(a.socket);
    // Long enough for the receiver to block; the result is the same if it has not yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    a.socket.shutdown();
    ASSERT_EQ(receiver.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [received, waited] = receiver.get();
    EXPECT_EQ(received, 0);
    EXPECT_LT(waited, 3000);  // woken, not ended by its 5 s time-out

    char buffer[16];
    sockaddr_in sender{};
    const auto start = Clock::now();
    EXPECT_EQ(a.socket.receive_from(buffer, sizeof buffer, sender), 0);
    EXPECT_LT(elapsed_ms(start), 1000);
}

TEST(UdpSocket, AClosedSocketRefusesWithEbadf) {
    LoopbackSocket a;
    const sockaddr_in peer = a.endpoint;
    a.socket.close();
    EXPECT_FALSE(a.socket.valid());
    char buffer[4] = {};
    sockaddr_in sender{};
    EXPECT_EQ(a.socket.send_to(buffer, sizeof buffer, peer), -9);
    EXPECT_EQ(a.socket.receive_from(buffer, sizeof buffer, sender), -9);
}

}  // namespace
}  // namespace lunvex::platform

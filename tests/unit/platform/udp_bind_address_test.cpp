// A bind to an address that no adapter holds. Linux only: Wine binds such a socket, so the
// Windows build tests the error's path through a fake Winsock bind instead.
#include <gtest/gtest.h>

#include "platform/udp_socket.hpp"

namespace lunvex::platform {
namespace {

TEST(UdpSocket, ABindToAnAddressNoAdapterHoldsFailsWithEaddrnotavail) {
    UdpSocket socket;
    ASSERT_EQ(socket.open(), 0);
    // 192.0.2.0/24 is for documentation: no adapter of a test machine holds it.
    EXPECT_EQ(socket.bind(*ipv4_endpoint("192.0.2.1", 0)), -99);
}

}  // namespace
}  // namespace lunvex::platform

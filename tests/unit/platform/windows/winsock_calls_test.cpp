// The socket's bind failures through a fake Winsock bind: Wine binds to an address that no
// adapter holds, which Windows refuses.
#include "platform/windows/winsock_calls.hpp"

#include <gtest/gtest.h>

namespace lunvex::platform {
namespace {

int fake_error = 0;
int fake_binds = 0;

int WSAAPI failing_bind(SOCKET, const sockaddr*, int length) {
    ++fake_binds;
    return length == static_cast<int>(sizeof(sockaddr_in)) ? SOCKET_ERROR : 0;
}

int WSAAPI fake_last_error() {
    return fake_error;
}

TEST(WindowsSocketBind, WinsockRefusalsBecomeLinuxErrnoValues) {
    const WinsockCalls calls{&failing_bind, &fake_last_error};
    const std::pair<int, int> cases[] = {
        {WSAEADDRNOTAVAIL, -99},
        {WSAEADDRINUSE, -98},
        {WSAEACCES, -13},
        {WSAEINVAL, -22},
    };
    sockaddr_in local{};
    local.sin_family = AF_INET;
    for (const auto& [code, error] : cases) {
        SCOPED_TRACE(code);
        fake_error = code;
        fake_binds = 0;
        EXPECT_EQ(bind_ipv4(INVALID_SOCKET, local, calls), error);
        EXPECT_EQ(fake_binds, 1);
    }
}

}  // namespace
}  // namespace lunvex::platform

// The Winsock calls whose failures Wine does not give as Windows does, behind a table of
// function pointers that tests replace: Wine binds a socket to an address that no adapter
// holds, where Windows answers WSAEADDRNOTAVAIL.
#pragma once

// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

namespace lunvex::platform {

struct WinsockCalls {
    decltype(&::bind) bind;
    decltype(&::WSAGetLastError) last_error;
};

// The system's own functions.
const WinsockCalls& system_winsock();

// Binds `socket` to `local`; 0 or -errno.
int bind_ipv4(SOCKET socket, const sockaddr_in& local, const WinsockCalls& calls);

}  // namespace lunvex::platform

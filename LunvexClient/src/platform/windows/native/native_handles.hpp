// What a UDP socket and an auto-reset event hold on Windows. Sockets are addressed with
// Winsock's sockaddr_in.
#pragma once

// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include "../unique_handle.hpp"
#include "../unique_socket.hpp"

// mingw's std::mutex cannot be constant-initialised: a mutex at namespace scope is built when
// the DLL loads, before any export can run, and no static initialiser takes one.
#define LUNVEX_CONSTINIT_MUTEX

namespace lunvex::platform {

using NativeSocket = SOCKET;
using NativeEvent = HANDLE;

struct SocketState {
    // Declared first so that it ends last, after the socket.
    WinsockSession winsock;
    UniqueSocket socket;
    // Set by Winsock when a datagram arrives or the send buffer has room again (WSAEventSelect,
    // which also makes the socket non-blocking: every wait is the socket's own).
    UniqueHandle ready;
    // Manual-reset, so that once set every later receive returns at once. shutdown() cannot
    // serve: Wine does not wake a receive blocked on the socket with it.
    UniqueHandle stopped;
    DWORD receive_timeout_ms = INFINITE;
};

struct EventState {
    UniqueHandle handle;
};

}  // namespace lunvex::platform

// Owners for Windows Sockets: the library's use of Winsock (WSAStartup, balanced by WSACleanup)
// and one SOCKET.
#pragma once

// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <utility>

namespace lunvex::platform {

// Two move-only owners: one balances a successful WSAStartup with a WSACleanup, the other closes a
// SOCKET. A move exchanges the source's state for the empty value, so the cleanup falls to the
// object that holds it last. Neither type knows of the other, so the caller must keep a session
// alive for as long as its sockets: closesocket needs a started Winsock. Members declared with the
// session first are destroyed in the right order.
class WinsockSession {
public:
    WinsockSession() = default;
    WinsockSession(WinsockSession&& other) noexcept : started_(other.release()) {}
    WinsockSession& operator=(WinsockSession&& other) noexcept {
        if (this != &other) {
            end();
            started_ = other.release();
        }
        return *this;
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    ~WinsockSession() { end(); }

    // The WSAStartup error code, 0 when Winsock 2.2 is ready.
    int start() {
        // A repeated start() first gives back the earlier one, so at most one WSACleanup is owed.
        // A failed WSAStartup owes none, and started_ stays false.
        end();
        WSADATA data{};
        const int error = ::WSAStartup(MAKEWORD(2, 2), &data);
        started_ = error == 0;
        return error;
    }
    void end() {
        if (std::exchange(started_, false)) ::WSACleanup();
    }

private:
    bool release() { return std::exchange(started_, false); }

    bool started_ = false;
};

class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
    UniqueSocket(UniqueSocket&& other) noexcept : socket_(other.release()) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    ~UniqueSocket() { reset(); }

    SOCKET get() const { return socket_; }
    bool valid() const { return socket_ != INVALID_SOCKET; }
    [[nodiscard]] SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }
    void reset(SOCKET socket = INVALID_SOCKET) {
        const SOCKET old = std::exchange(socket_, socket);
        // Only INVALID_SOCKET means empty; 0 would be closed like another socket.
        if (old != INVALID_SOCKET) ::closesocket(old);
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace lunvex::platform

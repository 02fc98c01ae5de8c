// IPv4 UDP sockets. Failures are Linux errno values, negated.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "unique_fd.hpp"

namespace lunvex::platform {

// Reads a dotted IPv4 address ("10.0.0.2"); nothing else is accepted.
std::optional<sockaddr_in> ipv4_endpoint(const char* text, uint16_t port);

// True when both endpoints carry the same IPv4 address (ports are not compared).
inline bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr;
}

class UdpSocket {
public:
    // 0 or -errno.
    int open();
    int bind(const sockaddr_in& local);
    // Asks for a receive buffer of `bytes`: first beyond the system limit (allowed with
    // CAP_NET_ADMIN), then within it. Returns the size the kernel granted.
    int request_receive_buffer(int bytes);
    int set_receive_timeout_ms(int milliseconds);
    // Sends one datagram; 0 or -errno.
    int send_to(const void* data, size_t length, const sockaddr_in& peer);
    // Receives one datagram; its length, or -errno. Blocks as the socket is set up to.
    long receive_from(void* buffer, size_t capacity, sockaddr_in& sender, int flags = 0);
    // Wakes every thread blocked in a receive on this socket; later receives return at once.
    void shutdown();
    void close() { fd_.reset(); }
    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

}  // namespace lunvex::platform

// IPv4 UDP sockets. Failures are Linux errno values, negated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Chosen by the include path, one per system: sockaddr_in, NativeSocket and SocketState.
#include "native_handles.hpp"

namespace lunvex::platform {

// Reads a dotted IPv4 address ("10.0.0.2"); nothing else is accepted.
std::optional<sockaddr_in> ipv4_endpoint(const char* text, uint16_t port);

// True when both endpoints carry the same IPv4 address (ports are not compared).
inline bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr;
}

struct ReceiveOptions {
    // -EAGAIN at once when no datagram is queued, instead of waiting.
    bool no_wait = false;
    // A datagram longer than the buffer gives a length beyond the capacity instead of the
    // capacity, so that it cannot pass for one that fills the buffer exactly.
    bool show_truncation = false;
};

class UdpSocket {
public:
    // 0 or -errno.
    int open();
    int bind(const sockaddr_in& local);
    // The port the socket is bound to (the system's choice after a bind to port 0), or -errno.
    int local_port() const;
    // Asks for a receive buffer of `bytes`, beyond the system's ordinary limit where the
    // process may, else the largest the system grants. Returns the size granted.
    int request_receive_buffer(int bytes);
    // A receive that waits this long for a datagram fails with -EAGAIN.
    int set_receive_timeout_ms(int milliseconds);
    // Sends one datagram; 0 or -errno.
    int send_to(const void* data, size_t length, const sockaddr_in& peer);
    // Receives one datagram; its length, or -errno. Waits as the socket is set up to, unless
    // told not to.
    long receive_from(void* buffer, size_t capacity, sockaddr_in& sender,
                      ReceiveOptions options = {});
    // Wakes every thread blocked in a receive on this socket; later receives return 0 at once.
    void shutdown();
    void close();
    bool valid() const;
    // For system calls that only one system has (batched receives, polling).
    NativeSocket native() const;

private:
    // A batch receive waits on the socket as its own receives do.
    friend class DatagramBatch;

    SocketState state_;
};

}  // namespace lunvex::platform

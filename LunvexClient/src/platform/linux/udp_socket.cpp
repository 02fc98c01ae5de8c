#include "udp_socket.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace lunvex::platform {

std::optional<sockaddr_in> ipv4_endpoint(const char* text, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (text == nullptr || inet_pton(AF_INET, text, &address.sin_addr) != 1) return std::nullopt;
    return address;
}

int UdpSocket::open() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    state_.fd.reset(fd);
    return 0;
}

int UdpSocket::bind(const sockaddr_in& local) {
    if (::bind(state_.fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return -errno;
    return 0;
}

int UdpSocket::local_port() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(state_.fd.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return -errno;
    return ntohs(local.sin_port);
}

int UdpSocket::request_receive_buffer(int bytes) {
    if (::setsockopt(state_.fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(state_.fd.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t size = sizeof granted;
    ::getsockopt(state_.fd.get(), SOL_SOCKET, SO_RCVBUF, &granted, &size);
    return granted;
}

int UdpSocket::set_receive_timeout_ms(int milliseconds) {
    timeval timeout{};
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_usec = (milliseconds % 1000) * 1000;
    if (::setsockopt(state_.fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return -errno;
    return 0;
}

int UdpSocket::send_to(const void* data, size_t length, const sockaddr_in& peer) {
    const ssize_t sent = ::sendto(state_.fd.get(), data, length, MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (sent < 0) return -errno;
    return 0;
}

long UdpSocket::receive_from(void* buffer, size_t capacity, sockaddr_in& sender,
                             ReceiveOptions options) {
    const int flags =
        (options.no_wait ? MSG_DONTWAIT : 0) | (options.show_truncation ? MSG_TRUNC : 0);
    socklen_t size = sizeof sender;
    const ssize_t received = ::recvfrom(state_.fd.get(), buffer, capacity, flags,
                                        reinterpret_cast<sockaddr*>(&sender), &size);
    if (received < 0) return -errno;
    return static_cast<long>(received);
}

void UdpSocket::shutdown() {
    // On an unconnected UDP socket Linux answers ENOTCONN, but still marks the socket shut
    // down and wakes its blocked receivers, which is all that is needed here.
    if (state_.fd.valid()) ::shutdown(state_.fd.get(), SHUT_RDWR);
}

void UdpSocket::close() {
    state_.fd.reset();
}

bool UdpSocket::valid() const {
    return state_.fd.valid();
}

NativeSocket UdpSocket::native() const {
    return state_.fd.get();
}

}  // namespace lunvex::platform

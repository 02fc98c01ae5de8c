#include "udp_socket.hpp"

#include <mswsock.h>

#include <algorithm>
#include <climits>

#include "linux_errno.hpp"
#include "socket_wait.hpp"
#include "windows_error.hpp"
#include "winsock_calls.hpp"

namespace lunvex::platform {

namespace {

using linux_errno::kEAGAIN;
using linux_errno::kEBADF;
using linux_errno::kEMSGSIZE;
using linux_errno::kEPIPE;

int last_socket_error() {
    return error_from_windows(static_cast<uint32_t>(::WSAGetLastError()));
}

// Windows reports an ICMP port-unreachable for an earlier send as WSAECONNRESET on the next
// receive, even on an unbound peer; Linux says nothing on an unconnected socket. A system that
// refuses the switch keeps its reports, which a receive then returns as -ECONNRESET.
void ignore_port_unreachable(SOCKET socket) {
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
               nullptr);
}

}  // namespace

std::optional<sockaddr_in> ipv4_endpoint(const char* text, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (text == nullptr || ::inet_pton(AF_INET, text, &address.sin_addr) != 1) return std::nullopt;
    return address;
}

int UdpSocket::open() {
    close();
    WinsockSession winsock;
    if (const int error = winsock.start(); error != 0)
        return error_from_windows(static_cast<uint32_t>(error));
    UniqueSocket socket(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket.valid()) return last_socket_error();
    UniqueHandle ready(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle stopped(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready.valid() || !stopped.valid()) return error_from_windows(::GetLastError());
    if (::WSAEventSelect(socket.get(), ready.get(), FD_READ | FD_WRITE) != 0)
        return last_socket_error();
    // Linux refuses a second bind to a port in use; Windows lets a later socket that asks for
    // SO_REUSEADDR take it, and the two would then split the camera's datagrams.
    const BOOL exclusive = TRUE;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0)
        return last_socket_error();
    ignore_port_unreachable(socket.get());
    state_.winsock = std::move(winsock);
    state_.socket = std::move(socket);
    state_.ready = std::move(ready);
    state_.stopped = std::move(stopped);
    state_.receive_timeout_ms = INFINITE;
    return 0;
}

const WinsockCalls& system_winsock() {
    static const WinsockCalls calls{&::bind, &::WSAGetLastError};
    return calls;
}

int bind_ipv4(SOCKET socket, const sockaddr_in& local, const WinsockCalls& calls) {
    if (calls.bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return error_from_windows(static_cast<uint32_t>(calls.last_error()));
    return 0;
}

int UdpSocket::bind(const sockaddr_in& local) {
    return bind_ipv4(state_.socket.get(), local, system_winsock());
}

int UdpSocket::local_port() const {
    sockaddr_in local{};
    int size = sizeof local;
    if (::getsockname(state_.socket.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return last_socket_error();
    return ntohs(local.sin_port);
}

int UdpSocket::request_receive_buffer(int bytes) {
    // Halving until the system agrees gives the largest size it grants, within a factor of two.
    for (int asked = bytes; asked > 0; asked /= 2) {
        if (::setsockopt(state_.socket.get(), SOL_SOCKET, SO_RCVBUF,
                         reinterpret_cast<const char*>(&asked), sizeof asked) == 0)
            break;
    }
    int granted = 0;
    int size = sizeof granted;
    ::getsockopt(state_.socket.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted),
                 &size);
    return granted;
}

int UdpSocket::set_receive_timeout_ms(int milliseconds) {
    // SO_RCVTIMEO does not apply to a non-blocking socket: the receive's own wait keeps it.
    // 0 means no time-out, as on Linux.
    state_.receive_timeout_ms =
        milliseconds <= 0 ? INFINITE : static_cast<DWORD>(std::min(milliseconds, INT_MAX));
    return 0;
}

int UdpSocket::send_to(const void* data, size_t length, const sockaddr_in& peer) {
    if (!state_.socket.valid()) return -kEBADF;
    if (length > static_cast<size_t>(INT_MAX)) return -kEMSGSIZE;
    for (;;) {
        // After a stop a send fails, as one on a socket that Linux has shut down does.
        if (is_set(state_.stopped)) return -kEPIPE;
        if (::sendto(state_.socket.get(), static_cast<const char*>(data), static_cast<int>(length),
                     0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != SOCKET_ERROR)
            return 0;
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) return error_from_windows(static_cast<uint32_t>(error));
        // The send buffer is full: wait for room, as a blocking send would.
        if (wait_ready(state_, INFINITE) == WAIT_FAILED)
            return error_from_windows(::GetLastError());
    }
}

long UdpSocket::receive_from(void* buffer, size_t capacity, sockaddr_in& sender,
                             ReceiveOptions options) {
    if (!state_.socket.valid()) return -kEBADF;
    const int length = static_cast<int>(std::min(capacity, static_cast<size_t>(INT_MAX)));
    const ReceiveDeadline deadline(state_);
    for (;;) {
        if (is_set(state_.stopped)) return 0;
        int size = sizeof sender;
        const int received = ::recvfrom(state_.socket.get(), static_cast<char*>(buffer), length, 0,
                                        reinterpret_cast<sockaddr*>(&sender), &size);
        if (received != SOCKET_ERROR) return received;
        const int error = ::WSAGetLastError();
        // The buffer holds the datagram's start; Windows does not tell its real length.
        if (error == WSAEMSGSIZE) return options.show_truncation ? length + 1L : length;
        if (error != WSAEWOULDBLOCK) return error_from_windows(static_cast<uint32_t>(error));
        if (options.no_wait) return -kEAGAIN;
        const DWORD wait = deadline.left_ms();
        if (wait == 0) return -kEAGAIN;
        const DWORD woken = wait_ready(state_, wait);
        if (woken == WAIT_OBJECT_0) return 0;
        if (woken == WAIT_FAILED) return error_from_windows(::GetLastError());
        // Ready, or the wait's time is up: the next round reads or tells the time-out.
    }
}

void UdpSocket::shutdown() {
    if (state_.stopped.valid()) ::SetEvent(state_.stopped.get());
}

void UdpSocket::close() {
    state_.stopped.reset();
    state_.ready.reset();
    state_.socket.reset();
    state_.winsock.end();
}

bool UdpSocket::valid() const {
    return state_.socket.valid();
}

NativeSocket UdpSocket::native() const {
    return state_.socket.get();
}

}  // namespace lunvex::platform

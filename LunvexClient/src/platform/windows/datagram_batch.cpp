#include "datagram_batch.hpp"

#include <algorithm>
#include <cstring>

#include "socket_wait.hpp"

namespace lunvex::platform {

namespace {

// Receive coalescing (Windows 11 and Server 2022 on): the option that switches it on and the
// control message that gives a run's segment size, both at IPPROTO_UDP. mingw's headers lack
// them; the values are the system's.
constexpr int kReceiveMaxCoalescedSize = 3;
constexpr int kCoalescedInfo = 3;
// A coalesced run stays within the largest UDP datagram, which is what the receiver plans for.
constexpr DWORD kLargestRun = 65527;

bool look_up_receive_message(SOCKET socket, LPFN_WSARECVMSG& function) {
    GUID id = WSAID_WSARECVMSG;
    DWORD returned = 0;
    return ::WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
                      sizeof function, &returned, nullptr, nullptr) == 0 &&
           function != nullptr;
}

size_t capacity_of(const WSAMSG& header) {
    size_t total = 0;
    for (ULONG i = 0; i < header.dwBufferCount; ++i) total += header.lpBuffers[i].len;
    return total;
}

enum class Outcome { Received, Empty, Again, Failed };

// One WSARecvMsg per message: Windows has no call that fills several. The socket is
// non-blocking (WSAEventSelect), so a receive on an empty queue returns at once.
Outcome receive_one(const DatagramBatchState& s, SOCKET socket, WSAMSG& header, size_t& length) {
    header.namelen = sizeof(sockaddr_in);
    header.Control.len = sizeof(DatagramBatchState::Control);
    header.dwFlags = 0;
    DWORD received = 0;
    if (s.receive_message(socket, &header, &received, nullptr, nullptr) == 0) {
        // A datagram longer than the buffers leaves its start; Windows does not tell its real
        // length, so it shows as one byte longer than they hold.
        length = (header.dwFlags & MSG_TRUNC) != 0 ? capacity_of(header) + 1 : received;
        return Outcome::Received;
    }
    switch (::WSAGetLastError()) {
        case WSAEMSGSIZE:
            length = capacity_of(header) + 1;
            return Outcome::Received;
        case WSAEWOULDBLOCK:
            return Outcome::Empty;
        // An ICMP report for an earlier send where the system would not switch them off
        // (udp_socket.cpp): it consumed the report, not a datagram.
        case WSAECONNRESET:
        case WSAENETRESET:
            return Outcome::Again;
        default:
            return Outcome::Failed;
    }
}

}  // namespace

void link_messages(DatagramBatchState& s) {
    s.lengths.resize(s.messages);
    for (unsigned message = 0; message < s.messages; ++message) {
        WSAMSG& header = s.headers[message];
        header.name = reinterpret_cast<sockaddr*>(&s.senders[message]);
        header.lpBuffers = &s.pieces[size_t{message} * s.width];
        header.Control.buf = reinterpret_cast<CHAR*>(s.controls[message].bytes);
    }
}

void DatagramBatch::use_pieces(unsigned message, size_t count) {
    WSAMSG& header = state_.headers[message];
    header.dwBufferCount = static_cast<ULONG>(count);
    header.namelen = sizeof(sockaddr_in);
    header.Control.len = sizeof(DatagramBatchState::Control);
    header.dwFlags = 0;
    state_.lengths[message] = 0;
}

size_t DatagramBatch::piece_count(unsigned message) const {
    return state_.headers[message].dwBufferCount;
}

unsigned DatagramBatch::receive(UdpSocket& socket, unsigned count) {
    DatagramBatchState& s = state_;
    const SocketState& owner = socket.state_;
    count = std::min(count, s.messages);
    if (!owner.socket.valid() || is_set(owner.stopped)) return 0;
    if (s.receive_message == nullptr &&
        !look_up_receive_message(owner.socket.get(), s.receive_message)) {
        return 0;
    }
    const ReceiveDeadline deadline(owner);
    unsigned filled = 0;
    while (filled < count) {
        const Outcome outcome =
            receive_one(s, owner.socket.get(), s.headers[filled], s.lengths[filled]);
        if (outcome == Outcome::Received) {
            ++filled;
            continue;
        }
        if (outcome == Outcome::Again) continue;
        // Only the first message is waited for, as recvmmsg's MSG_WAITFORONE does.
        if (outcome == Outcome::Failed || filled > 0) break;
        const DWORD wait = deadline.left_ms();
        if (wait == 0) break;
        const DWORD woken = wait_ready(owner, wait);
        if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_TIMEOUT) break;
    }
    return filled;
}

size_t DatagramBatch::length(unsigned message) const {
    return state_.lengths[message];
}

size_t DatagramBatch::segment_size(unsigned message) const {
    const WSAMSG* header = &state_.headers[message];
    for (const WSACMSGHDR* control = WSA_CMSG_FIRSTHDR(header); control != nullptr;
         control = WSA_CMSG_NXTHDR(header, control)) {
        if (control->cmsg_level == IPPROTO_UDP && control->cmsg_type == kCoalescedInfo &&
            control->cmsg_len >= WSA_CMSG_LEN(sizeof(DWORD))) {
            DWORD size = 0;
            std::memcpy(&size, WSA_CMSG_DATA(control), sizeof size);
            return size;
        }
    }
    return 0;
}

bool DatagramBatch::from(unsigned message, const sockaddr_in& peer) const {
    const sockaddr_in& sender = state_.senders[message];
    return state_.headers[message].namelen >= static_cast<INT>(sizeof(sockaddr_in)) &&
           sender.sin_family == AF_INET && same_address(sender, peer);
}

void DatagramBatch::record(unsigned message, size_t length, const sockaddr_in& sender,
                           size_t segment) {
    WSAMSG& header = state_.headers[message];
    state_.lengths[message] = length;
    state_.senders[message] = sender;
    header.namelen = sizeof sender;
    if (segment == 0) {
        header.Control.len = 0;
        return;
    }
    auto* control = reinterpret_cast<WSACMSGHDR*>(state_.controls[message].bytes);
    control->cmsg_level = IPPROTO_UDP;
    control->cmsg_type = kCoalescedInfo;
    control->cmsg_len = WSA_CMSG_LEN(sizeof(DWORD));
    const DWORD size = static_cast<DWORD>(segment);
    std::memcpy(WSA_CMSG_DATA(control), &size, sizeof size);
    header.Control.len = WSA_CMSG_SPACE(sizeof(DWORD));
}

bool enable_coalescing(UdpSocket& socket) {
    const DWORD largest = kLargestRun;
    return ::setsockopt(socket.native(), IPPROTO_UDP, kReceiveMaxCoalescedSize,
                        reinterpret_cast<const char*>(&largest), sizeof largest) == 0;
}

// Winsock keeps no drop counter a receiver could read.
bool report_drops(UdpSocket&) {
    return false;
}

}  // namespace lunvex::platform

#include "datagram_batch.hpp"

#include <netinet/udp.h>

#include <algorithm>
#include <cstring>

namespace lunvex::platform {

namespace {

// The payload of the first control message of `level` and `type`, or null.
const uint8_t* control_data(const msghdr& received, int level, int type, size_t size) {
    msghdr& header = const_cast<msghdr&>(received);  // the macros take no const
    if (header.msg_control == nullptr) return nullptr;
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
         control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level == level && control->cmsg_type == type &&
            control->cmsg_len >= CMSG_LEN(size)) {
            return CMSG_DATA(control);
        }
    }
    return nullptr;
}

}  // namespace

void link_messages(DatagramBatchState& s) {
    for (unsigned message = 0; message < s.messages; ++message) {
        msghdr& header = s.headers[message].msg_hdr;
        header.msg_name = &s.senders[message];
        header.msg_iov = &s.pieces[size_t{message} * s.width];
        header.msg_control = s.controls[message].bytes;
    }
}

// Runs for every message of every batch, so it touches only what a receive changes.
void DatagramBatch::use_pieces(unsigned message, size_t count) {
    msghdr& header = state_.headers[message].msg_hdr;
    header.msg_iovlen = count;
    header.msg_namelen = sizeof(sockaddr_in);
    header.msg_controllen = sizeof(DatagramBatchState::Control);
    state_.headers[message].msg_len = 0;
}

size_t DatagramBatch::piece_count(unsigned message) const {
    return state_.headers[message].msg_hdr.msg_iovlen;
}

unsigned DatagramBatch::receive(UdpSocket& socket, unsigned count) {
    count = std::min(count, state_.messages);
    // The real length (MSG_TRUNC) tells an oversized datagram from one that fills the buffers
    // exactly. Time-outs and receive errors are no datagram.
    const int received = ::recvmmsg(socket.native(), state_.headers.data(), count,
                                    MSG_WAITFORONE | MSG_TRUNC, nullptr);
    if (received <= 0) return 0;
    // After a shutdown every receive ends at once with an empty message from no one, which
    // recvmmsg counts as a datagram; a datagram always has a sender.
    if (state_.headers[0].msg_hdr.msg_namelen == 0) return 0;
    // The kernel stamps each datagram with its drop count when it queues it, and only when
    // the count is not 0: the newest datagram carries the latest.
    const msghdr& newest = state_.headers[static_cast<unsigned>(received) - 1].msg_hdr;
    if (const uint8_t* data = control_data(newest, SOL_SOCKET, SO_RXQ_OVFL, sizeof(uint32_t)))
        std::memcpy(&state_.dropped, data, sizeof state_.dropped);
    return static_cast<unsigned>(received);
}

size_t DatagramBatch::length(unsigned message) const {
    return state_.headers[message].msg_len;
}

size_t DatagramBatch::segment_size(unsigned message) const {
    const uint8_t* data =
        control_data(state_.headers[message].msg_hdr, SOL_UDP, UDP_GRO, sizeof(int));
    if (data == nullptr) return 0;
    int size = 0;
    std::memcpy(&size, data, sizeof size);
    return size > 0 ? static_cast<size_t>(size) : 0;
}

bool DatagramBatch::from(unsigned message, const sockaddr_in& peer) const {
    const sockaddr_in& sender = state_.senders[message];
    return state_.headers[message].msg_hdr.msg_namelen >= sizeof(sockaddr_in) &&
           sender.sin_family == AF_INET && same_address(sender, peer);
}

void DatagramBatch::record(unsigned message, size_t length, const sockaddr_in& sender,
                           size_t segment) {
    mmsghdr& entry = state_.headers[message];
    msghdr& header = entry.msg_hdr;
    entry.msg_len = static_cast<unsigned>(length);
    state_.senders[message] = sender;
    header.msg_namelen = sizeof sender;
    if (segment == 0) {
        header.msg_controllen = 0;
        return;
    }
    cmsghdr* control = CMSG_FIRSTHDR(&header);
    control->cmsg_level = SOL_UDP;
    control->cmsg_type = UDP_GRO;
    control->cmsg_len = CMSG_LEN(sizeof(int));
    const int size = static_cast<int>(segment);
    std::memcpy(CMSG_DATA(control), &size, sizeof size);
    header.msg_controllen = CMSG_SPACE(sizeof(int));
}

// Coalesced runs cost one receive and one pass over the socket's queue for several datagrams.
// Kernels before 5.0 refuse the option.
bool enable_coalescing(UdpSocket& socket) {
    const int on = 1;
    return ::setsockopt(socket.native(), SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
}

bool report_drops(UdpSocket& socket) {
    const int on = 1;
    return ::setsockopt(socket.native(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
}

}  // namespace lunvex::platform

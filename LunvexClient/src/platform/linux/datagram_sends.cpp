#include "datagram_sends.hpp"

#include <netinet/udp.h>

#include <cerrno>
#include <cstring>

namespace lunvex::platform {
namespace {

bool segmentation_failure(int error) {
    return error == EIO || error == EINVAL || error == EOPNOTSUPP || error == ENOPROTOOPT ||
           error == 524 /* ENOTSUPP, kernel-internal */;
}

}  // namespace

Piece piece_of(const uint8_t* bytes, size_t length) {
    return {const_cast<uint8_t*>(bytes), length};
}

size_t piece_length(const Piece& piece) {
    return piece.iov_len;
}

void shorten_piece(Piece& piece, size_t length) {
    piece.iov_len = length;
}

void address_message(BatchMessage& message, sockaddr_in& destination, Piece* pieces, size_t count) {
    message = {};
    message.msg_hdr.msg_name = &destination;
    message.msg_hdr.msg_namelen = sizeof destination;
    message.msg_hdr.msg_iov = pieces;
    message.msg_hdr.msg_iovlen = count;
}

void add_pieces(BatchMessage& message, size_t count) {
    message.msg_hdr.msg_iovlen += count;
}

void mark_segmented(BatchMessage& message, SegmentControl& control, uint16_t segment_size) {
    message.msg_hdr.msg_control = control.buffer;
    message.msg_hdr.msg_controllen = sizeof control.buffer;
    cmsghdr* header = CMSG_FIRSTHDR(&message.msg_hdr);
    header->cmsg_level = SOL_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    std::memcpy(CMSG_DATA(header), &segment_size, sizeof segment_size);
}

bool is_segmented(const BatchMessage& message) {
    return message.msg_hdr.msg_controllen != 0;
}

size_t message_bytes(const BatchMessage& message) {
    size_t bytes = 0;
    for (size_t i = 0; i < message.msg_hdr.msg_iovlen; ++i)
        bytes += message.msg_hdr.msg_iov[i].iov_len;
    return bytes;
}

BatchResult send_batch(UdpSocket& socket, BatchMessage* messages, size_t count) {
    const int sent = ::sendmmsg(socket.native(), messages, static_cast<unsigned>(count), 0);
    if (sent > 0) return {static_cast<size_t>(sent), BatchFailure::None, 0};
    const int error = errno;
    if (error == EINTR) return {0, BatchFailure::Interrupted, error};
    if (error == EAGAIN || error == ENOBUFS) return {0, BatchFailure::Busy, error};
    if (segmentation_failure(error)) return {0, BatchFailure::SegmentationRefused, error};
    return {0, BatchFailure::Refused, error};
}

void enlarge_send_buffer(UdpSocket& socket, int bytes) {
    if (::setsockopt(socket.native(), SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0) {
        ::setsockopt(socket.native(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
}

bool offers_segmentation(UdpSocket& socket) {
    int segment = 0;
    socklen_t length = sizeof segment;
    return ::getsockopt(socket.native(), SOL_UDP, UDP_SEGMENT, &segment, &length) == 0;
}

}  // namespace lunvex::platform

// What a batch receive holds on Linux: the messages of one recvmmsg, their iovecs, sender
// addresses and control buffers (UDP_GRO's segment size, SO_RXQ_OVFL's drop counter).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lunvex::platform {

using NativePiece = iovec;

inline NativePiece make_piece(uint8_t* base, size_t size) {
    return {base, size};
}
inline uint8_t* piece_base(const NativePiece& piece) {
    return static_cast<uint8_t*>(piece.iov_base);
}
inline size_t piece_size(const NativePiece& piece) {
    return piece.iov_len;
}

struct DatagramBatchState {
    struct Control {
        alignas(cmsghdr) uint8_t bytes[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(uint32_t))];
    };
    unsigned messages = 0;
    unsigned width = 0;  // pieces per message
    std::vector<iovec> pieces;
    std::vector<sockaddr_in> senders;
    std::vector<Control> controls;
    std::vector<mmsghdr> headers;
    uint32_t dropped = 0;
};

// Points each message's header at its buffers, sender and control room, once the shared
// storage is sized.
void link_messages(DatagramBatchState& state);

}  // namespace lunvex::platform

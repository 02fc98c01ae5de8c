// What a batch receive holds on Windows: one WSAMSG per message for WSARecvMsg, its WSABUFs,
// sender address, control buffer (UDP_COALESCED_INFO's segment size) and received length.
#pragma once

// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <mswsock.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lunvex::platform {

using NativePiece = WSABUF;

// A piece is never longer than the largest UDP datagram, far below ULONG's range.
inline NativePiece make_piece(uint8_t* base, size_t size) {
    return {static_cast<ULONG>(size), reinterpret_cast<CHAR*>(base)};
}
inline uint8_t* piece_base(const NativePiece& piece) {
    return reinterpret_cast<uint8_t*>(piece.buf);
}
inline size_t piece_size(const NativePiece& piece) {
    return piece.len;
}

struct DatagramBatchState {
    struct Control {
        alignas(WSACMSGHDR) uint8_t bytes[WSA_CMSG_SPACE(sizeof(DWORD))];
    };
    unsigned messages = 0;
    unsigned width = 0;  // pieces per message
    std::vector<WSABUF> pieces;
    std::vector<sockaddr_in> senders;
    std::vector<Control> controls;
    std::vector<WSAMSG> headers;
    std::vector<size_t> lengths;
    // WSARecvMsg is an extension that Winsock hands out per provider, looked up once.
    LPFN_WSARECVMSG receive_message = nullptr;
    uint32_t dropped = 0;
};

// Points each message's header at its buffers, sender and control room, once the shared
// storage is sized.
void link_messages(DatagramBatchState& state);

}  // namespace lunvex::platform

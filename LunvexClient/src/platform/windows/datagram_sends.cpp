/*
 * Sends batches of UDP datagrams with one WSASendTo per message, each gathered from an array of
 * pieces. A message holds only pointers to its destination and pieces, so these and the bytes
 * behind them must stay in place until send_batch returns. Segmentation is not offered here, so
 * its functions do nothing or answer false.
 */
#include "datagram_sends.hpp"

#include <algorithm>
#include <climits>

#include "windows_error.hpp"

namespace lunvex::platform {

Piece piece_of(const uint8_t* bytes, size_t length) {
    // The Windows buffer type wants a non-const pointer, though a send only reads through it.
    return {static_cast<ULONG>(std::min<size_t>(length, ULONG_MAX)),
            reinterpret_cast<CHAR*>(const_cast<uint8_t*>(bytes))};
}

size_t piece_length(const Piece& piece) {
    return piece.len;
}

void shorten_piece(Piece& piece, size_t length) {
    // Never lengthens: asking for 1500 of a 1200-byte piece leaves 1200.
    piece.len = static_cast<ULONG>(std::min<size_t>(length, piece.len));
}

void address_message(BatchMessage& message, sockaddr_in& destination, Piece* pieces, size_t count) {
    message = {&destination, pieces, static_cast<DWORD>(count)};
}

void add_pieces(BatchMessage& message, size_t count) {
    // The added pieces must directly follow the present ones in the array, since the pointer stays
    // the same.
    message.count += static_cast<DWORD>(count);
}

void mark_segmented(BatchMessage&, SegmentControl&, uint16_t) {}

bool is_segmented(const BatchMessage&) {
    return false;
}

size_t message_bytes(const BatchMessage& message) {
    size_t bytes = 0;
    for (DWORD i = 0; i < message.count; ++i) bytes += message.pieces[i].len;
    return bytes;
}

BatchResult send_batch(UdpSocket& socket, BatchMessage* messages, size_t count) {
    size_t done = 0;
    for (; done < count; ++done) {
        const BatchMessage& message = messages[done];
        DWORD sent = 0;
        const int status = ::WSASendTo(socket.native(), message.pieces, message.count, &sent, 0,
                                       reinterpret_cast<const sockaddr*>(message.destination),
                                       sizeof *message.destination, nullptr, nullptr);
        if (status == 0) continue;
        // Messages already sent must be counted, so a failure at index 2 gives {2, None, 0}
        // without its error.
        if (done > 0) break;
        const int code = ::WSAGetLastError();
        // Negated back, as BatchResult carries a positive errno.
        const int error = -platform::error_from_windows(static_cast<uint32_t>(code));
        if (code == WSAEINTR) return {0, BatchFailure::Interrupted, error};
        if (code == WSAEWOULDBLOCK || code == WSAENOBUFS) return {0, BatchFailure::Busy, error};
        return {0, BatchFailure::Refused, error};
    }
    return {done, BatchFailure::None, 0};
}

void enlarge_send_buffer(UdpSocket& socket, int bytes) {
    ::setsockopt(socket.native(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                 sizeof bytes);
}

bool offers_segmentation(UdpSocket&) {
    return false;
}

}  // namespace lunvex::platform

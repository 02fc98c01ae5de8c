// Many gathered datagrams in few system calls, the sending twin of datagram_batch.hpp. The
// simulator's pixel sender builds its messages through these functions only; what a message and a
// piece of one are belongs to each system (native_sends.hpp, chosen by include path): Linux sends
// with sendmmsg and, where the kernel offers it, UDP segmentation offload; Windows sends message
// after message with WSASendTo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "native_sends.hpp"
#include "udp_socket.hpp"

namespace lunvex::platform {

enum class BatchFailure {
    None,
    Busy,                 // the send buffer is full for now
    Interrupted,          // a signal came first; nothing was sent
    SegmentationRefused,  // the system refused a segmented message (a device without offload)
    Refused,              // the system refused the first message
};

struct BatchResult {
    size_t sent = 0;  // messages done; when 0, `failure` says why
    BatchFailure failure = BatchFailure::None;
    int error = 0;  // the refusal's reason, a Linux errno value (positive)
};

Piece piece_of(const uint8_t* bytes, size_t length);
size_t piece_length(const Piece& piece);
void shorten_piece(Piece& piece, size_t length);

// A message to `destination` of the `count` pieces from `pieces` on; add_pieces takes the
// next ones that follow in the same array.
void address_message(BatchMessage& message, sockaddr_in& destination, Piece* pieces, size_t count);
void add_pieces(BatchMessage& message, size_t count);
// The message's pieces form several datagrams of `segment_size` bytes, the last one shorter.
void mark_segmented(BatchMessage& message, SegmentControl& control, uint16_t segment_size);
bool is_segmented(const BatchMessage& message);
// The bytes of all the message's pieces.
size_t message_bytes(const BatchMessage& message);

// Sends from the first of `count` messages on, as many as the system takes in one go.
BatchResult send_batch(UdpSocket& socket, BatchMessage* messages, size_t count);

// A send buffer of `bytes`, beyond the system's ordinary limit where the process may.
void enlarge_send_buffer(UdpSocket& socket, int bytes);
// True when one message may carry several datagrams (mark_segmented).
bool offers_segmentation(UdpSocket& socket);

}  // namespace lunvex::platform

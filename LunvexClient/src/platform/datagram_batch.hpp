// Many datagrams with one receive where the system has such a call, each scattered through
// buffers that the caller points at their places (a header aside, a payload straight into a
// frame slot), so that nothing is copied after the system. The receiver sets the buffers of a
// message before each receive and reads the results after it; nothing here allocates after
// construction or takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

// Chosen by the include path, one per system: NativePiece, its accessors and
// DatagramBatchState.
#include "native_datagrams.hpp"
#include "udp_socket.hpp"

namespace lunvex::platform {

class DatagramBatch {
public:
    // Room for `messages` messages of at most `pieces` buffers each, and for the control data
    // that tells a coalesced run's segment size and the system's drop counter.
    DatagramBatch(unsigned messages, unsigned pieces);
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    unsigned messages() const { return state_.messages; }
    // The buffers of `message`: write up to the constructor's count, then name how many are
    // used, which also clears what the previous receive left for the message.
    NativePiece* pieces(unsigned message) { return &state_.pieces[size_t{message} * state_.width]; }
    const NativePiece* pieces(unsigned message) const {
        return &state_.pieces[size_t{message} * state_.width];
    }
    void use_pieces(unsigned message, size_t count);
    size_t piece_count(unsigned message) const;

    // Receives into the first `count` messages: waits for the first as long as the socket's
    // receive time-out allows, and takes what else is queued without waiting. The messages
    // filled; 0 after a time-out, a stop or an error.
    unsigned receive(UdpSocket& socket, unsigned count);

    // What the receive left for `message`: the length of its datagram or coalesced run, beyond
    // the buffers' total when it did not fit (the rest is lost, as with a truncated datagram);
    size_t length(unsigned message) const;
    // the segment size of a coalesced run, 0 for a single datagram;
    size_t segment_size(unsigned message) const;
    // whether it came from `peer`'s IPv4 address (ports are not compared).
    bool from(unsigned message, const sockaddr_in& peer) const;
    // Datagrams the system dropped on the socket for want of room, counted since it opened, as
    // of the newest datagram received; 0 where the system keeps no such count.
    uint32_t dropped() const { return state_.dropped; }

    // Leaves for `message` what a receive does that scattered `length` bytes from `sender`
    // through its buffers (a segment size of 0: one datagram): for tests that play the system.
    void record(unsigned message, size_t length, const sockaddr_in& sender, size_t segment);

private:
    DatagramBatchState state_;
};

// Asks the system to hand over runs of datagrams coalesced into one message; false when it
// refuses (older kernels, Wine), and each message then holds one datagram.
bool enable_coalescing(UdpSocket& socket);
// Asks the system to report its drop counter with the datagrams; false where it has none.
bool report_drops(UdpSocket& socket);

}  // namespace lunvex::platform

// The pixel stream's reassembly decisions. A frame is accepted only when its datagrams arrive
// complete and strictly in order; the assembler says, for each datagram, what the receiver does
// with it. It knows nothing of sockets, buffers or clocks: the receiver carries the decisions
// out, so every rule about order, slots and events is tested here with literal datagrams.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lunvex::protocol {

// What the receiver learnt of one datagram.
struct StreamDatagram {
    bool from_camera = false;  // the sender's IPv4 address is the camera's
    size_t length = 0;         // the datagram's true length, also beyond what was stored
    uint32_t index = 0;        // packet_index; meaningless below 8 bytes
    uint64_t timestamp = 0;    // frame_timestamp; read only from a full first datagram
};

// Reads a datagram's fields from its first `available` bytes (at most 24 are looked at).
StreamDatagram read_stream_datagram(bool from_camera, const uint8_t* head, size_t available,
                                    size_t length);

enum class StreamAction : uint8_t {
    Ignore,   // not part of the stream (foreign, empty, oversized): nothing changes
    Discard,  // out of order or short: a frame in progress is broken, back to waiting
    Start,    // a first datagram: the frame begins in `slot`
    Place,    // an expected middle datagram
    Complete  // the expected last datagram: place it, publish slot and timestamp, signal ready
};

struct StreamDecision {
    StreamAction action = StreamAction::Ignore;
    bool signal_error = false;  // signal the frame-error event (once the broken frame is ended)
    int32_t slot = -1;          // Start, Place, Complete: the slot the payload goes to
    size_t offset = 0;          // where in the slot
    size_t payload_from = 0;    // where in the datagram the payload starts
    size_t payload_size = 0;
    uint64_t timestamp = 0;  // Complete: the frame's timestamp, to publish with the slot
};

class StreamAssembler {
public:
    StreamDecision step(const StreamDatagram& datagram);

    // Waiting for a first datagram (expected index 0) or assembling (1 to 14915).
    bool assembling() const { return expected_ != 0; }
    uint32_t expected() const { return expected_; }
    int32_t slot() const { return slot_; }
    size_t offset() const { return offset_; }
    // Datagrams the frame in progress still needs; 0 while waiting.
    uint32_t datagrams_left() const;

private:
    StreamDecision start(bool broke_frame, uint64_t timestamp);
    StreamDecision place();
    StreamDecision complete();
    StreamDecision break_off(bool signal_error);
    // A decision that puts `size` bytes from datagram offset `from` at `offset` in the slot.
    StreamDecision payload_at(StreamAction action, size_t offset, size_t from, size_t size) const;

    uint32_t expected_ = 0;
    int32_t slot_ = -1;
    size_t offset_ = 0;
    uint64_t timestamp_ = 0;
};

}  // namespace lunvex::protocol

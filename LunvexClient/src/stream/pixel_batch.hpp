// One batch of received pixel datagrams: the buffers a batch receive fills and the work done on
// what it received. While a frame is being assembled, each payload goes straight to the place
// in the slot where the expected datagram belongs, so the normal path copies nothing after the
// kernel; the assembler's decisions then only confirm the place, or move a payload whose guess
// was wrong. While waiting for a frame, messages land in scratch buffers, because the next slot
// may still hold a published frame that an application is reading.
//
// With coalescing on the socket one message carries a run of datagrams coalesced by the kernel
// (all of the segment size the system reports, the last one possibly shorter). Each
// message then plans the longest run there can be, a small buffer for each header and the
// payload's place in the slot, so a run arrives in place with one receive. A shorter run only
// shifts the messages after it, whose payloads then move towards the start of the slot, never
// over a payload not yet decided; a run that does not match the plan is still cut into
// datagrams at the segment size and decided one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/datagram_batch.hpp"
#include "platform/event.hpp"
#include "platform/udp_socket.hpp"
#include "protocol/pixel_format.hpp"
#include "protocol/stream_assembler.hpp"
#include "stream/frame_publication.hpp"
#include "stream/frame_ring.hpp"
#include "stream/stream_statistics.hpp"

namespace lunvex {

// Where decisions take effect.
struct StreamTargets {
    FrameRing& ring;
    FramePublication& publication;
    platform::AutoResetEvent& frame_ready;
    platform::AutoResetEvent& frame_error;
    StreamStatistics& statistics;
    SlotStates& slots;
};

// How long the receiver may leave a drained socket alone, given the receive buffer the kernel
// granted: at most 2 ms, and at most a sixteenth of what the buffer holds at the link rate, so
// that even a sender four times faster leaves three quarters of it free.
unsigned pause_for_buffer(int granted_bytes);

struct BatchShape {
    unsigned messages = 64;  // messages one receive may fill
    bool coalesced = false;  // the socket delivers coalesced runs with their segment size
    // After a receive that found the socket drained in the middle of a frame, a pause this
    // long (0: none) before the next one, so that the next one takes a full batch instead
    // of being woken for every run.
    unsigned pause_us = 0;
};

class PixelBatch {
public:
    static constexpr unsigned kCapacity = 64;
    // The longest run of full-size datagrams: eight would exceed the 64 KB of a UDP datagram.
    static constexpr unsigned kRunDatagrams = 7;
    // What one coalesced message holds: the largest UDP datagram.
    static constexpr size_t kRunBytes = 65536;

    PixelBatch() : PixelBatch(BatchShape{}) {}
    explicit PixelBatch(BatchShape shape);
    PixelBatch(const PixelBatch&) = delete;
    PixelBatch& operator=(const PixelBatch&) = delete;

    // Points the messages at where their datagrams should land and returns how many messages
    // the next receive may fill: never more than the frame in progress still needs, so that
    // no buffer can reach past the end of its slot.
    unsigned prepare(const protocol::StreamAssembler& assembler, const FrameRing& ring);
    platform::DatagramBatch& datagrams() { return datagrams_; }
    const platform::DatagramBatch& datagrams() const { return datagrams_; }

    // Carries out the assembler's decision on each datagram of the first `count` messages, in
    // order. `camera` is the only sender whose datagrams count.
    void process(unsigned count, const sockaddr_in& camera, protocol::StreamAssembler& assembler,
                 const StreamTargets& targets);
    // One batch receive on `socket` (waiting for the first message as the socket's time-out
    // allows) and its processing; the messages received, 0 for none.
    unsigned receive(platform::UdpSocket& socket, const sockaddr_in& camera,
                     protocol::StreamAssembler& assembler, const StreamTargets& targets);
    // Datagrams the system dropped on the socket for want of room, as of the latest batch
    // (0 where the system keeps no count).
    uint32_t system_drops() const { return datagrams_.dropped(); }

private:
    static constexpr size_t kHead = protocol::kHeaderSize;

    // Plans `count` datagrams from `index` on in `slot` for message `message`.
    void aim(unsigned message, uint8_t* slot, uint32_t index, unsigned count);
    void process_datagram(unsigned message, size_t from, size_t length, bool from_camera,
                          protocol::StreamAssembler& assembler, const StreamTargets& targets);
    // How many bytes of a message from `from` on the buffers hold.
    size_t stored_after(unsigned message, size_t from) const;
    // Copies bytes [from, from + size) of a message to `to`, unless they already landed there.
    void move_out(unsigned message, size_t from, uint8_t* to, size_t size) const;
    uint8_t* head(unsigned message, unsigned segment) {
        return heads_.data() + (size_t{message} * segments_ + segment) * kHead;
    }
    uint8_t* spill(unsigned message) { return spills_.data() + size_t{message} * spill_size_; }

    unsigned count_;  // messages
    unsigned pause_us_;
    unsigned segments_;  // datagrams planned per message
    size_t capacity_;    // bytes one message holds
    size_t spill_size_;  // capacity_ less the first header
    std::vector<uint8_t> heads_;
    // A message's scratch body while waiting; while assembling, whatever does not fit the
    // planned places (a datagram longer than its kind, a longer run, one out of turn).
    std::vector<uint8_t> spills_;
    platform::DatagramBatch datagrams_;
};

}  // namespace lunvex

// One batch of received pixel datagrams: the buffers a batch receive fills and the work done on
// what it received. While a frame is being assembled, each entry's payload goes straight to the
// place in the slot where the expected datagram belongs, so the normal path copies nothing
// after the kernel; the assembler's decisions then only confirm the place, or move a payload
// whose guess was wrong. While waiting for a frame, entries land in scratch buffers, because
// the next slot may still hold a published frame that an application is reading.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame_publication.hpp"
#include "frame_ring.hpp"
#include "platform/event.hpp"
#include "protocol/pixel_format.hpp"
#include "protocol/stream_assembler.hpp"

namespace lunvex {

// Where decisions take effect.
struct StreamTargets {
    FrameRing& ring;
    FramePublication& publication;
    platform::AutoResetEvent& frame_ready;
    platform::AutoResetEvent& frame_error;
};

class PixelBatch {
public:
    static constexpr unsigned kCapacity = 64;

    PixelBatch();
    PixelBatch(const PixelBatch&) = delete;
    PixelBatch& operator=(const PixelBatch&) = delete;

    // Points the entries at where their datagrams should land and returns how many entries
    // the next receive may fill: never more than the frame in progress still needs, so that
    // no entry can reach past the end of its slot.
    unsigned prepare(const protocol::StreamAssembler& assembler, const FrameRing& ring);
    mmsghdr* messages() { return messages_.data(); }

    // Carries out the assembler's decision on each of the first `count` entries, in order.
    // `camera` is the only sender whose datagrams count.
    void process(unsigned count, const sockaddr_in& camera, protocol::StreamAssembler& assembler,
                 const StreamTargets& targets);

private:
    static constexpr size_t kHead = protocol::kHeaderSize;

    struct Entry {
        std::array<uint8_t, kHead> head;
        // A scratch datagram body while waiting; while assembling, whatever does not fit the
        // place in the slot (a datagram longer than its kind, or one that arrived out of turn).
        std::array<uint8_t, protocol::kMaxDatagram - kHead> spill;
    };

    void aim(unsigned entry, uint8_t* place, size_t size);
    protocol::StreamDatagram read_entry(unsigned entry, const sockaddr_in& camera) const;
    // Copies bytes [from, from + size) of an entry's datagram to `to`, unless they already
    // landed there.
    void move_out(unsigned entry, size_t from, uint8_t* to, size_t size) const;

    std::array<Entry, kCapacity> entries_{};
    std::array<std::array<iovec, 3>, kCapacity> iovecs_{};
    std::array<sockaddr_in, kCapacity> senders_{};
    std::array<mmsghdr, kCapacity> messages_{};
};

}  // namespace lunvex

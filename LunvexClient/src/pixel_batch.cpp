/*
 * Each round runs prepare, then the caller's receive into messages(), then process. An entry
 * scatters its datagram over a header buffer, a payload place and a spill, the place being a guess
 * that datagrams arrive in sequence. Afterwards the leading fields of each datagram go to the
 * assembler, and its decision names the true place. The lists set by prepare must stand until
 * process has run, since move_out finds the bytes through them.
 */
#include "pixel_batch.hpp"

#include <algorithm>
#include <cstring>

#include "platform/udp_socket.hpp"

namespace lunvex {
namespace {

// Enough of a datagram's start to hold both fields the assembler reads.
constexpr size_t kFieldsSpan = protocol::kTimestampOffset + sizeof(uint64_t);

}  // namespace

// The headers point into this object's own arrays, so a copied object would receive into the
// original's memory.
PixelBatch::PixelBatch() {
    for (unsigned entry = 0; entry < kCapacity; ++entry) {
        iovecs_[entry][0] = {entries_[entry].head.data(), entries_[entry].head.size()};
        msghdr& header = messages_[entry].msg_hdr;
        header.msg_name = &senders_[entry];
        header.msg_iov = iovecs_[entry].data();
    }
}

// Runs for every entry of every batch, so it touches only what a receive or a new aim changes.
void PixelBatch::aim(unsigned entry, uint8_t* place, size_t size) {
    Entry& e = entries_[entry];
    std::array<iovec, 3>& iov = iovecs_[entry];
    iov[1] = {place, size};
    // `size` must not exceed the spill, or this subtraction wraps. Head, place and tail together
    // hold kMaxDatagram bytes, so a datagram longer than expected still has room.
    const size_t tail = e.spill.size() - size;
    iov[2] = {e.spill.data(), tail};
    msghdr& header = messages_[entry].msg_hdr;
    // A receive overwrites the name length with the sender's, so it is restored before the next
    // one.
    header.msg_namelen = sizeof(sockaddr_in);
    header.msg_iovlen = tail == 0 ? 2 : 3;
    messages_[entry].msg_len = 0;
}

unsigned PixelBatch::prepare(const protocol::StreamAssembler& assembler, const FrameRing& ring) {
    uint8_t* slot = ring.slot(assembler.slot());
    if (!assembler.assembling() || slot == nullptr) {
        for (unsigned entry = 0; entry < kCapacity; ++entry) {
            aim(entry, entries_[entry].spill.data(), entries_[entry].spill.size());
        }
        return kCapacity;
    }
    const unsigned count = std::min(kCapacity, assembler.datagrams_left());
    for (unsigned entry = 0; entry < count; ++entry) {
        // With expected() at 10, entry 0 aims at the place of datagram 10 and entry 3 at that of
        // 13.
        const uint32_t index = assembler.expected() + entry;
        aim(entry, slot + protocol::frame_offset_of(index), protocol::payload_size_of(index));
    }
    return count;
}

void PixelBatch::move_out(unsigned entry, size_t from, uint8_t* to, size_t size) const {
    const msghdr& header = messages_[entry].msg_hdr;
    const size_t stored = std::min<size_t>(messages_[entry].msg_len, protocol::kMaxDatagram);
    // Cuts the request to what arrived: of a 100-byte datagram, 20 bytes from 90 on become 10, and
    // a start at 100 or later gives none.
    size = std::min(size, stored > from ? stored - from : 0);
    size_t begin = 0;
    for (size_t i = 0; i < header.msg_iovlen && size > 0; ++i) {
        const iovec& piece = header.msg_iov[i];
        const size_t end = begin + piece.iov_len;
        if (from < end) {
            const size_t n = std::min(end - from, size);
            const uint8_t* source = static_cast<const uint8_t*>(piece.iov_base) + (from - begin);
            // Equal pointers mean the guess was right. Otherwise source and target may overlap
            // within one slot, hence memmove.
            if (source != to) std::memmove(to, source, n);
            to += n;
            from += n;
            size -= n;
        }
        begin = end;
    }
}

protocol::StreamDatagram PixelBatch::read_entry(unsigned entry, const sockaddr_in& camera) const {
    const mmsghdr& message = messages_[entry];
    const sockaddr_in& sender = senders_[entry];
    const bool from_camera = message.msg_hdr.msg_namelen >= sizeof(sockaddr_in) &&
                             sender.sin_family == AF_INET && platform::same_address(sender, camera);
    uint8_t fields[kFieldsSpan] = {};
    const size_t available = std::min<size_t>(message.msg_len, kFieldsSpan);
    move_out(entry, 0, fields, available);
    return protocol::read_stream_datagram(from_camera, fields, available, message.msg_len);
}

void PixelBatch::process(unsigned count, const sockaddr_in& camera,
                         protocol::StreamAssembler& assembler, const StreamTargets& targets) {
    using protocol::StreamAction;
    for (unsigned entry = 0; entry < count && entry < kCapacity; ++entry) {
        const protocol::StreamDecision decision = assembler.step(read_entry(entry, camera));
        if (decision.signal_error) targets.frame_error.signal();
        if (decision.action != StreamAction::Start && decision.action != StreamAction::Place &&
            decision.action != StreamAction::Complete) {
            continue;
        }
        uint8_t* slot = targets.ring.slot(decision.slot);
        if (slot == nullptr) continue;
        move_out(entry, decision.payload_from, slot + decision.offset, decision.payload_size);
        // The payload is in place and the publication stored before the signal, so a woken waiter
        // finds the finished frame.
        if (decision.action == StreamAction::Complete) {
            targets.publication.store(decision.slot, decision.timestamp);
            targets.frame_ready.signal();
        }
    }
}

}  // namespace lunvex

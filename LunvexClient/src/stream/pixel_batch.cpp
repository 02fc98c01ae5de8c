#include "stream/pixel_batch.hpp"

#include <netinet/udp.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/udp_socket.hpp"

namespace lunvex {
namespace {

// Enough of a datagram's start to hold both fields the assembler reads.
constexpr size_t kFieldsSpan = protocol::kTimestampOffset + sizeof(uint64_t);
static_assert(PixelBatch::kRunDatagrams * protocol::kMiddleDatagramSize <= 65507 &&
              (PixelBatch::kRunDatagrams + 1) * protocol::kMiddleDatagramSize > 65507);

constexpr unsigned kLongestPauseUs = 2000;

// An empty datagram is nobody's: the assembler ignores it and so do the counts.
void count(bool from_camera, size_t length, StreamStatistics& statistics) {
    if (length == 0) return;
    if (from_camera) {
        statistics.datagrams_received.add(1);
    } else {
        statistics.datagrams_foreign.add(1);
    }
}
constexpr unsigned kLinkBytesPerUs = 1250;  // 10 Gbit/s

}  // namespace

unsigned pause_for_buffer(int granted_bytes) {
    if (granted_bytes <= 0) return 0;
    return std::min(kLongestPauseUs, static_cast<unsigned>(granted_bytes) / kLinkBytesPerUs / 16);
}

size_t coalesced_segment_size(const msghdr& received) {
    msghdr& header = const_cast<msghdr&>(received);  // the macros take no const
    if (header.msg_control == nullptr) return 0;
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
         control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level == SOL_UDP && control->cmsg_type == UDP_GRO &&
            control->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int size = 0;
            std::memcpy(&size, CMSG_DATA(control), sizeof size);
            return size > 0 ? static_cast<size_t>(size) : 0;
        }
    }
    return 0;
}

PixelBatch::PixelBatch(BatchShape shape)
    : count_(std::max(1u, shape.messages)),
      pause_us_(shape.pause_us),
      segments_(shape.coalesced ? kRunDatagrams : 1),
      capacity_(shape.coalesced ? kRunBytes : protocol::kMaxDatagram),
      spill_size_(capacity_ - kHead),
      heads_(size_t{count_} * segments_ * kHead),
      spills_(size_t{count_} * spill_size_),
      iovecs_(size_t{count_} * (2 * segments_ + 1)),
      senders_(count_),
      controls_(shape.coalesced ? count_ : 0),
      messages_(count_) {
    for (unsigned message = 0; message < count_; ++message) {
        msghdr& header = messages_[message].msg_hdr;
        header.msg_name = &senders_[message];
        header.msg_iov = &iovecs_[size_t{message} * (2 * segments_ + 1)];
        if (!controls_.empty()) header.msg_control = controls_[message].bytes;
    }
}

// Runs for every message of every batch, so it touches only what a receive or a new aim
// changes.
void PixelBatch::aim(unsigned message, uint8_t* slot, uint32_t index, unsigned count) {
    msghdr& header = messages_[message].msg_hdr;
    iovec* iov = header.msg_iov;
    size_t pieces = 0;
    size_t used = kHead;
    iov[pieces++] = {head(message, 0), kHead};
    for (unsigned segment = 0; segment < count; ++segment, ++index) {
        if (segment > 0) {
            iov[pieces++] = {head(message, segment), kHead};
            used += kHead;
        }
        const size_t payload = protocol::payload_size_of(index);
        iov[pieces++] = {slot + protocol::frame_offset_of(index), payload};
        used += payload;
    }
    if (used < capacity_) iov[pieces++] = {spill(message), capacity_ - used};
    header.msg_namelen = sizeof(sockaddr_in);
    header.msg_iovlen = pieces;
    if (header.msg_control != nullptr) header.msg_controllen = sizeof(Control);
    messages_[message].msg_len = 0;
}

unsigned PixelBatch::prepare(const protocol::StreamAssembler& assembler, const FrameRing& ring) {
    uint8_t* slot = ring.slot(assembler.slot());
    if (!assembler.assembling() || slot == nullptr) {
        for (unsigned message = 0; message < count_; ++message) aim(message, nullptr, 0, 0);
        return count_;
    }
    uint32_t index = assembler.expected();
    uint32_t left = assembler.datagrams_left();
    unsigned message = 0;
    for (; message < count_ && left > 0; ++message) {
        const unsigned planned = std::min(segments_, left);
        aim(message, slot, index, planned);
        index += planned;
        left -= planned;
    }
    return message;
}

size_t PixelBatch::stored_after(unsigned message, size_t from) const {
    const size_t stored = std::min<size_t>(messages_[message].msg_len, capacity_);
    return stored > from ? stored - from : 0;
}

void PixelBatch::move_out(unsigned message, size_t from, uint8_t* to, size_t size) const {
    const msghdr& header = messages_[message].msg_hdr;
    size = std::min(size, stored_after(message, from));
    size_t begin = 0;
    for (size_t i = 0; i < header.msg_iovlen && size > 0; ++i) {
        const iovec& piece = header.msg_iov[i];
        const size_t end = begin + piece.iov_len;
        if (from < end) {
            const size_t n = std::min(end - from, size);
            const uint8_t* source = static_cast<const uint8_t*>(piece.iov_base) + (from - begin);
            if (source != to) std::memmove(to, source, n);
            to += n;
            from += n;
            size -= n;
        }
        begin = end;
    }
}

void PixelBatch::process_datagram(unsigned message, size_t from, size_t length, bool from_camera,
                                  protocol::StreamAssembler& assembler,
                                  const StreamTargets& targets) {
    using protocol::StreamAction;
    // A run longer than the message holds (a kernel allowed to coalesce past 64 KB) loses its
    // end: a datagram of it that was cut counts as short, so no stale byte is ever placed.
    const size_t kept = std::min(length, stored_after(message, from));
    if (kept < length && length <= protocol::kMaxDatagram) length = kept;
    uint8_t fields[kFieldsSpan] = {};
    const size_t available = std::min(length, kFieldsSpan);
    move_out(message, from, fields, available);
    const bool was_assembling = assembler.assembling();
    const int32_t previous_slot = assembler.slot();
    const uint32_t placed = assembler.expected();
    const protocol::StreamDecision decision =
        assembler.step(protocol::read_stream_datagram(from_camera, fields, available, length));
    if (decision.signal_error) targets.frame_error.signal();
    count(from_camera, length, targets.statistics);
    if (was_assembling &&
        (decision.action == StreamAction::Discard || decision.action == StreamAction::Start)) {
        targets.statistics.frames_broken.add(1);
        targets.statistics.datagrams_missing.add(protocol::kDatagramsPerFrame - placed);
        targets.slots.slots[previous_slot].end(false, 0);
    }
    if (decision.action == StreamAction::Start) targets.slots.slots[decision.slot].begin();
    if (decision.action != StreamAction::Start && decision.action != StreamAction::Place &&
        decision.action != StreamAction::Complete) {
        return;
    }
    uint8_t* slot = targets.ring.slot(decision.slot);
    if (slot == nullptr) return;
    move_out(message, from + decision.payload_from, slot + decision.offset, decision.payload_size);
    if (decision.action == StreamAction::Complete) {
        targets.slots.slots[decision.slot].end(true, decision.timestamp);
        targets.statistics.frames_completed.add(1);
        targets.statistics.last_frame_timestamp.set(decision.timestamp);
        targets.publication.store(decision.slot, decision.timestamp);
        targets.frame_ready.signal();
    }
}

void PixelBatch::process(unsigned count, const sockaddr_in& camera,
                         protocol::StreamAssembler& assembler, const StreamTargets& targets) {
    for (unsigned message = 0; message < count && message < count_; ++message) {
        const sockaddr_in& sender = senders_[message];
        const bool from_camera = messages_[message].msg_hdr.msg_namelen >= sizeof(sockaddr_in) &&
                                 sender.sin_family == AF_INET &&
                                 platform::same_address(sender, camera);
        const size_t length = messages_[message].msg_len;
        const size_t gro = coalesced_segment_size(messages_[message].msg_hdr);
        // Without a segment size the message is one datagram, an empty one included.
        const size_t segment = gro == 0 ? length : gro;
        size_t from = 0;
        do {
            const size_t size = std::min(segment, length - from);
            process_datagram(message, from, size, from_camera, assembler, targets);
            from += size;
        } while (segment != 0 && from < length);
    }
}

unsigned PixelBatch::receive(int fd, const sockaddr_in& camera,
                             protocol::StreamAssembler& assembler, const StreamTargets& targets) {
    const unsigned capacity = prepare(assembler, targets.ring);
    // The real length (MSG_TRUNC) tells an oversized datagram from one that fills the buffers
    // exactly. Time-outs and receive errors are no datagram.
    const int received = ::recvmmsg(fd, messages(), capacity, MSG_WAITFORONE | MSG_TRUNC, nullptr);
    if (received <= 0) return 0;
    process(static_cast<unsigned>(received), camera, assembler, targets);
    // Only farther from the frame's end than a pause can bring at one datagram a microsecond
    // (over six times the link rate) and a full batch after it: the pause must not delay the
    // frame's announcement.
    if (pause_us_ > 0 && static_cast<unsigned>(received) < capacity &&
        assembler.datagrams_left() > pause_us_ + count_ * segments_) {
        const timespec pause{0, static_cast<long>(pause_us_) * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return static_cast<unsigned>(received);
}

}  // namespace lunvex

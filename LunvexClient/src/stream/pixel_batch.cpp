#include "stream/pixel_batch.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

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

PixelBatch::PixelBatch(BatchShape shape)
    : count_(std::max(1u, shape.messages)),
      pause_us_(shape.pause_us),
      segments_(shape.coalesced ? kRunDatagrams : 1),
      capacity_(shape.coalesced ? kRunBytes : protocol::kMaxDatagram),
      spill_size_(capacity_ - kHead),
      heads_(size_t{count_} * segments_ * kHead),
      spills_(size_t{count_} * spill_size_),
      datagrams_(count_, 2 * segments_ + 1) {}

// Runs for every message of every batch, so it touches only what a receive or a new aim
// changes.
void PixelBatch::aim(unsigned message, uint8_t* slot, uint32_t index, unsigned count) {
    using platform::make_piece;
    platform::NativePiece* piece = datagrams_.pieces(message);
    size_t pieces = 0;
    size_t used = kHead;
    piece[pieces++] = make_piece(head(message, 0), kHead);
    for (unsigned segment = 0; segment < count; ++segment, ++index) {
        if (segment > 0) {
            piece[pieces++] = make_piece(head(message, segment), kHead);
            used += kHead;
        }
        const size_t payload = protocol::payload_size_of(index);
        piece[pieces++] = make_piece(slot + protocol::frame_offset_of(index), payload);
        used += payload;
    }
    if (used < capacity_) piece[pieces++] = make_piece(spill(message), capacity_ - used);
    datagrams_.use_pieces(message, pieces);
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
    const size_t stored = std::min(datagrams_.length(message), capacity_);
    return stored > from ? stored - from : 0;
}

void PixelBatch::move_out(unsigned message, size_t from, uint8_t* to, size_t size) const {
    const platform::NativePiece* pieces = datagrams_.pieces(message);
    const size_t count = datagrams_.piece_count(message);
    size = std::min(size, stored_after(message, from));
    size_t begin = 0;
    for (size_t i = 0; i < count && size > 0; ++i) {
        const size_t end = begin + platform::piece_size(pieces[i]);
        if (from < end) {
            const size_t n = std::min(end - from, size);
            const uint8_t* source = platform::piece_base(pieces[i]) + (from - begin);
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
    count(from_camera, length, targets.statistics);
    if (was_assembling &&
        (decision.action == StreamAction::Discard || decision.action == StreamAction::Start)) {
        targets.statistics.frames_broken.add(1);
        targets.statistics.datagrams_missing.add(protocol::kDatagramsPerFrame - placed);
        targets.slots.slots[previous_slot].end(false, 0);
    }
    // After the counts, as a completion is announced after its publication: a waiter woken by
    // the event finds the broken frame counted and its slot ended.
    if (decision.signal_error) targets.frame_error.signal();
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
        const bool from_camera = datagrams_.from(message, camera);
        const size_t length = datagrams_.length(message);
        const size_t run = datagrams_.segment_size(message);
        // Without a segment size the message is one datagram, an empty one included.
        const size_t segment = run == 0 ? length : run;
        size_t from = 0;
        do {
            const size_t size = std::min(segment, length - from);
            process_datagram(message, from, size, from_camera, assembler, targets);
            from += size;
        } while (segment != 0 && from < length);
    }
}

unsigned PixelBatch::receive(platform::UdpSocket& socket, const sockaddr_in& camera,
                             protocol::StreamAssembler& assembler, const StreamTargets& targets) {
    const unsigned capacity = prepare(assembler, targets.ring);
    const unsigned received = datagrams_.receive(socket, capacity);
    if (received == 0) return 0;
    process(received, camera, assembler, targets);
    // Only farther from the frame's end than a pause can bring at one datagram a microsecond
    // (over six times the link rate) and a full batch after it: the pause must not delay the
    // frame's announcement.
    if (pause_us_ > 0 && received < capacity &&
        assembler.datagrams_left() > pause_us_ + count_ * segments_) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us_));
    }
    return received;
}

}  // namespace lunvex

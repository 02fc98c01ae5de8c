#include "stream_assembler.hpp"

#include <algorithm>

#include "byte_order.hpp"
#include "pixel_format.hpp"

namespace lunvex::protocol {
namespace {

// A datagram shorter than its kind would leave stale bytes in the frame, so it breaks the frame
// like a lost one. An index above the last never matches the expected index, so its size does
// not matter.
constexpr size_t full_size_of(uint32_t index) {
    return index == kLastIndex ? kLastDatagramSize : kFirstDatagramSize;
}

constexpr int32_t next_slot(int32_t slot) {
    return slot + 1 >= kRingSlots ? 0 : slot + 1;
}

}  // namespace

StreamDatagram read_stream_datagram(bool from_camera, const uint8_t* head, size_t available,
                                    size_t length) {
    StreamDatagram datagram;
    datagram.from_camera = from_camera;
    datagram.length = length;
    const wire::Reader reader(head, std::min(available, length));
    if (reader.read(kIndexOffset, datagram.index) && datagram.index == 0) {
        reader.read(kTimestampOffset, datagram.timestamp);
    }
    return datagram;
}

uint32_t StreamAssembler::datagrams_left() const {
    return expected_ == 0 ? 0 : kDatagramsPerFrame - expected_;
}

StreamDecision StreamAssembler::step(const StreamDatagram& datagram) {
    if (!datagram.from_camera || datagram.length == 0 || datagram.length > kMaxDatagram) {
        return {};
    }
    const bool has_index = datagram.length >= kIndexOffset + sizeof(uint32_t);
    const bool whole = has_index && datagram.length >= full_size_of(datagram.index);
    // A first datagram always begins a frame: when the end of the previous frame was lost,
    // only that frame is lost, not the next one as well.
    if (whole && datagram.index == 0) return start(assembling(), datagram.timestamp);
    if (!whole || datagram.index != expected_) {
        return break_off(has_index && datagram.index == kLastIndex);
    }
    return datagram.index == kLastIndex ? complete() : place();
}

StreamDecision StreamAssembler::start(bool broke_frame, uint64_t timestamp) {
    slot_ = next_slot(slot_);
    timestamp_ = timestamp;
    expected_ = 1;
    offset_ = kFirstPayload;
    StreamDecision decision = payload_at(StreamAction::Start, 0, kFirstHeaderSize, kFirstPayload);
    decision.signal_error = broke_frame;
    return decision;
}

StreamDecision StreamAssembler::place() {
    const StreamDecision decision =
        payload_at(StreamAction::Place, offset_, kHeaderSize, kMiddlePayload);
    offset_ += kMiddlePayload;
    ++expected_;
    return decision;
}

StreamDecision StreamAssembler::complete() {
    StreamDecision decision =
        payload_at(StreamAction::Complete, offset_, kHeaderSize, kLastPayload);
    decision.timestamp = timestamp_;
    expected_ = 0;
    offset_ = 0;
    return decision;
}

StreamDecision StreamAssembler::payload_at(StreamAction action, size_t offset, size_t from,
                                           size_t size) const {
    StreamDecision decision;
    decision.action = action;
    decision.slot = slot_;
    decision.offset = offset;
    decision.payload_from = from;
    decision.payload_size = size;
    return decision;
}

StreamDecision StreamAssembler::break_off(bool signal_error) {
    expected_ = 0;
    offset_ = 0;
    StreamDecision decision;
    decision.action = StreamAction::Discard;
    decision.signal_error = signal_error;
    return decision;
}

}  // namespace lunvex::protocol

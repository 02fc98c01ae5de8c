// The stream assembler fed any sequence of datagrams, judged against a shadow model that knows
// only what arrived: a frame is published exactly when all 14,916 of its datagrams arrived whole
// and in order from the camera; every payload lands where its index belongs, inside the slot and
// inside the received bytes; nothing is written into a slot but the one the last first datagram
// took; slots are taken in turn; and frames begun = published + broken (+ the one in progress).
#include <algorithm>
#include <cstring>

#include "fuzz_check.hpp"
#include "protocol/byte_order.hpp"
#include "protocol/pixel_format.hpp"
#include "protocol/stream_assembler.hpp"

using namespace lunvex::protocol;

namespace {

// The input, read as a sequence of datagrams; past its end everything reads as zero.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename T>
    T number() {
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value << 8 | byte());
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Datagram {
    bool from_camera = true;
    size_t length = 0;
    uint32_t index = 0;
    uint64_t timestamp = 0;
};

constexpr size_t full_size(uint32_t index) {
    return index == kLastIndex ? kLastDatagramSize : kFirstDatagramSize;
}

// What the model knows: how long the unbroken in-order run from a whole first datagram is, and
// which frame the assembler may be writing.
struct Shadow {
    uint32_t run = 0;  // camera datagrams 0 .. run - 1 arrived whole and in order
    uint64_t run_timestamp = 0;
    bool assembling = false;
    int32_t slot = -1;
    int32_t next_slot = 0;
    uint64_t begun = 0;
    uint64_t published = 0;
    uint64_t broken = 0;
};

void check_write(const StreamDecision& decision, const Datagram& datagram, const Shadow& shadow) {
    const uint32_t index = datagram.index;
    FUZZ_CHECK(decision.slot >= 0 && decision.slot < kRingSlots);
    FUZZ_CHECK(decision.slot == shadow.slot);
    FUZZ_CHECK(decision.offset == frame_offset_of(index));
    FUZZ_CHECK(decision.payload_size == payload_size_of(index));
    FUZZ_CHECK(decision.payload_from == header_size_of(index));
    FUZZ_CHECK(decision.offset + decision.payload_size <= kFrameBytes);
    FUZZ_CHECK(decision.payload_from + decision.payload_size <= datagram.length);
}

void feed(StreamAssembler& assembler, Shadow& shadow, const Datagram& datagram) {
    uint8_t head[24] = {};
    lunvex::wire::store_le<uint32_t>(head + kIndexOffset, datagram.index);
    lunvex::wire::store_le<uint64_t>(head + kTimestampOffset, datagram.timestamp);
    const size_t available = std::min(sizeof head, datagram.length);
    const StreamDatagram read =
        read_stream_datagram(datagram.from_camera, head, available, datagram.length);

    const uint32_t expected_before = assembler.expected();
    const int32_t slot_before = assembler.slot();
    const size_t offset_before = assembler.offset();
    const StreamDecision decision = assembler.step(read);

    const bool stream =
        datagram.from_camera && datagram.length > 0 && datagram.length <= kMaxDatagram;
    if (!stream) {
        FUZZ_CHECK(decision.action == StreamAction::Ignore && !decision.signal_error);
        FUZZ_CHECK(assembler.expected() == expected_before && assembler.slot() == slot_before &&
                   assembler.offset() == offset_before);
        return;
    }
    const bool has_index = datagram.length >= kIndexOffset + 4;
    const bool whole = has_index && datagram.length >= full_size(datagram.index);
    if (whole && datagram.index == 0) {
        shadow.run = 1;
        shadow.run_timestamp = datagram.timestamp;
    } else if (whole && shadow.run > 0 && datagram.index == shadow.run) {
        ++shadow.run;
    } else {
        shadow.run = 0;
    }
    const bool starts = whole && datagram.index == 0;
    const bool completes = shadow.run == kDatagramsPerFrame;
    const bool continues = !starts && !completes && shadow.run > 0;
    FUZZ_CHECK(decision.signal_error ==
               ((has_index && datagram.index == kLastIndex && !completes) ||
                (starts && shadow.assembling)));

    if (starts) {
        FUZZ_CHECK(decision.action == StreamAction::Start);
        shadow.broken += shadow.assembling ? 1 : 0;
        shadow.slot = shadow.next_slot;
        shadow.next_slot = (shadow.next_slot + 1) % kRingSlots;
        shadow.assembling = true;
        ++shadow.begun;
        check_write(decision, datagram, shadow);
    } else if (completes) {
        FUZZ_CHECK(decision.action == StreamAction::Complete);
        FUZZ_CHECK(shadow.assembling);
        check_write(decision, datagram, shadow);
        FUZZ_CHECK(decision.timestamp == shadow.run_timestamp);
        shadow.assembling = false;
        shadow.run = 0;
        ++shadow.published;
    } else if (continues) {
        FUZZ_CHECK(decision.action == StreamAction::Place);
        FUZZ_CHECK(shadow.assembling);
        check_write(decision, datagram, shadow);
    } else {
        FUZZ_CHECK(decision.action == StreamAction::Discard);
        shadow.broken += shadow.assembling ? 1 : 0;
        shadow.assembling = false;
    }
    FUZZ_CHECK(assembler.assembling() == shadow.assembling);
    FUZZ_CHECK(assembler.datagrams_left() ==
               (shadow.assembling ? kDatagramsPerFrame - shadow.run : 0));
}

// The next datagram a camera in good order would send.
uint32_t next_in_order(const Shadow& shadow) {
    return shadow.run > 0 && shadow.run < kDatagramsPerFrame ? shadow.run : 0;
}

// Datagrams per input are bounded so that one input stays fast.
constexpr size_t kMaxDatagrams = 200'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    StreamAssembler assembler;
    Shadow shadow;
    size_t fed = 0;
    while (!input.done() && fed < kMaxDatagrams) {
        const uint8_t op = input.byte();
        Datagram datagram;
        datagram.index = next_in_order(shadow);
        datagram.length = full_size(datagram.index);
        switch (op & 7) {
            case 0:  // the expected datagram
                break;
            case 1: {  // a run of expected datagrams, the quick way to whole frames
                const unsigned count = input.number<uint16_t>() % (kDatagramsPerFrame + 1);
                for (unsigned k = 0; k < count && fed < kMaxDatagrams; ++k, ++fed) {
                    datagram.index = next_in_order(shadow);
                    datagram.length = full_size(datagram.index);
                    datagram.timestamp = fed;
                    feed(assembler, shadow, datagram);
                }
                continue;
            }
            case 2:  // a first datagram
                datagram.index = 0;
                datagram.length = kFirstDatagramSize;
                datagram.timestamp = input.number<uint64_t>();
                break;
            case 3:  // a last datagram
                datagram.index = kLastIndex;
                datagram.length = kLastDatagramSize;
                break;
            case 4:  // anything
                datagram.index = input.number<uint32_t>();
                datagram.length = input.number<uint16_t>();
                break;
            case 5:  // a stranger sending what the host expects next
                datagram.from_camera = false;
                break;
            case 6:  // too short to hold an index
                datagram.length = op >> 5;
                break;
            case 7:  // the expected datagram, cut short or with extra bytes
                datagram.length = input.number<uint16_t>() % (kMaxDatagram + 2);
                break;
        }
        feed(assembler, shadow, datagram);
        ++fed;
    }
    FUZZ_CHECK(shadow.begun == shadow.published + shadow.broken + (shadow.assembling ? 1 : 0));
    return 0;
}

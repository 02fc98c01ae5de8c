// The reassembly rules, driven by datagrams written out byte by byte. Offsets and sizes are the
// literal values of the wire format, not values computed by the code under test.
#include "protocol/stream_assembler.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "case_names.hpp"

namespace lunvex::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// A datagram of `length` bytes that starts with `head` and is zero after it.
Bytes datagram(std::initializer_list<uint8_t> head, size_t length) {
    // Bytes past the given head become zero. A length below the head's size cuts the head off, so
    // callers pass at least as many bytes as they list.
    Bytes bytes(head);
    bytes.resize(length, 0);
    return bytes;
}

// A datagram whose packet_index is `index`, little-endian at offset 4.
Bytes indexed(uint32_t index, size_t length) {
    // The four leading 0xEE bytes are filler that the reader has to skip; reading the index from
    // offset 0 would give a huge number and fail at once.
    return datagram(
        {0xEE, 0xEE, 0xEE, 0xEE, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
         static_cast<uint8_t>(index >> 16), static_cast<uint8_t>(index >> 24)},
        length);
}

// A first datagram of 8208 bytes carrying the timestamp 0x1122334455667700 + tag.
Bytes first(uint8_t tag = 0) {
    // The index at offset 4 is zero, which marks the first datagram. The timestamp occupies
    // offsets 16 to 23, least significant byte first, so the tag changes its lowest byte and lets
    // a test tell frames apart.
    return datagram({0xEE, 0xEE, 0xEE, 0xEE, 0,   0,    0,    0,    0xEE, 0xEE, 0xEE, 0xEE,
                     0xEE, 0xEE, 0xEE, 0xEE, tag, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11},
                    8208);
}
Bytes middle(uint32_t index) {
    // 8208 bytes are 16 bytes of header and 8192 of pixels.
    return indexed(index, 8208);
}
Bytes last() {
    // 43 3A is 0x3A43 = 14915, the highest index of a frame. Its 6112 bytes are 16 of header and
    // the remaining 6096 of pixels.
    return datagram({0xEE, 0xEE, 0xEE, 0xEE, 0x43, 0x3A, 0x00, 0x00}, 6112);
}

// Checks a decision that stores pixels: which slot, where in the frame, and which part of the
// datagram. It also demands that no error is signalled, so it does not suit a first datagram that
// cuts off an unfinished frame.
void expect_payload(const StreamDecision& d, StreamAction action, int32_t slot, size_t offset,
                    size_t from, size_t size) {
    EXPECT_EQ(d.action, action);
    EXPECT_FALSE(d.signal_error);
    EXPECT_EQ(d.slot, slot);
    EXPECT_EQ(d.offset, offset);
    EXPECT_EQ(d.payload_from, from);
    EXPECT_EQ(d.payload_size, size);
}

// GoogleTest builds a new fixture for each test, so every test begins with an assembler that has
// not seen a datagram and whose first frame goes to slot 0.
class AssemblerTest : public ::testing::Test {
protected:
    StreamDecision feed(const Bytes& bytes, bool from_camera = true) {
        // The size is passed twice, once as the bytes available to read and once as the length
        // that arrived. Here both are the whole datagram; the reader's own test passes different
        // values.
        return assembler.step(
            read_stream_datagram(from_camera, bytes.data(), bytes.size(), bytes.size()));
    }
    // Feeds a first datagram and the middle datagrams 1 to `upto`.
    void begin_frame(uint32_t upto, uint8_t tag = 0) {
        // A fatal check inside a helper leaves only the helper. The calling test goes on, so a
        // failure here may be followed by further ones that it caused.
        ASSERT_EQ(feed(first(tag)).action, StreamAction::Start);
        for (uint32_t k = 1; k <= upto; ++k) ASSERT_EQ(feed(middle(k)).action, StreamAction::Place);
    }
    // Feeds one whole frame in order and returns its last decision.
    StreamDecision whole_frame(uint8_t tag = 0) {
        // 14914 is the last middle index; together with the first and the last datagram a frame
        // has 14916.
        begin_frame(14914, tag);
        return feed(last());
    }

    StreamAssembler assembler;
};

TEST(ReadStreamDatagram, ReadsIndexAndTimestampFromTheirOffsets) {
    const Bytes head = first(0x99);
    // Only the first 24 bytes are offered while the length says 8208. That is enough for the index
    // and the timestamp, and the reported length is still that of the whole datagram.
    const StreamDatagram d = read_stream_datagram(true, head.data(), 24, 8208);
    EXPECT_EQ(d.index, 0u);
    EXPECT_EQ(d.timestamp, 0x1122334455667799u);
    EXPECT_EQ(d.length, 8208u);

    const Bytes last_head = last();
    EXPECT_EQ(read_stream_datagram(true, last_head.data(), 16, 6112).index, 14915u);
    // The timestamp field belongs to first datagrams only; elsewhere those bytes are pixels.
    const Bytes pixels = datagram({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5}, 24);
    EXPECT_EQ(read_stream_datagram(true, pixels.data(), 24, 8208).timestamp, 0u);
    // Fewer bytes than the field needs: nothing is read past what arrived.
    const Bytes cut = datagram({0, 0, 0, 0, 7, 0, 0}, 7);
    // 24 bytes are claimed to be available but only 7 arrived, and the smaller number counts. The
    // index would end at byte 8, so it reads as 0 even though its first byte holds 7.
    EXPECT_EQ(read_stream_datagram(true, cut.data(), 24, 7).index, 0u);
}

TEST_F(AssemblerTest, WholeFramePlacesEveryPayloadEdgeToEdge) {
    StreamDecision d = feed(first(0x42));
    // The first datagram has a header of 32 bytes, twice that of the others, and so carries 8176
    // bytes of pixels instead of 8192. Every later offset is shifted by this difference.
    expect_payload(d, StreamAction::Start, 0, 0, 32, 8176);
    expect_payload(feed(middle(1)), StreamAction::Place, 0, 8176, 16, 8192);
    EXPECT_EQ(feed(middle(2)).offset, 16368u);

    // Where the next payload must begin. Adding each accepted size shows that the payloads leave
    // neither gaps nor overlaps.
    size_t end = 16368 + 8192;
    for (uint32_t k = 3; k <= 14914; ++k) {
        d = feed(middle(k));
        ASSERT_EQ(d.action, StreamAction::Place) << k;
        ASSERT_EQ(d.offset, end) << k;
        end += d.payload_size;
    }
    // 8176 + 14913 * 8192 = 122175472, the offset of the last middle datagram. The final one
    // starts 8192 bytes further on and ends at 122189760, the size of the frame.
    EXPECT_EQ(d.offset, 122175472u);
    EXPECT_EQ(assembler.datagrams_left(), 1u);

    d = feed(last());
    expect_payload(d, StreamAction::Complete, 0, 122183664, 16, 6096);
    EXPECT_EQ(d.offset + d.payload_size, 122189760u);
    EXPECT_EQ(d.timestamp, 0x1122334455667742u);
    EXPECT_FALSE(assembler.assembling());
}

TEST_F(AssemblerTest, SlotsGoRoundTheRingSoTheSeventeenthFrameLandsInSlotZero) {
    for (int frame = 0; frame < 17; ++frame) {
        // The frame's number goes into the timestamp, so the check below also proves that a reused
        // slot does not report the time of the frame it held before.
        const StreamDecision d = whole_frame(static_cast<uint8_t>(frame));
        ASSERT_EQ(d.action, StreamAction::Complete);
        EXPECT_EQ(d.slot, frame % 16);
        EXPECT_EQ(d.timestamp & 0xFF, static_cast<uint64_t>(frame));
    }
}

TEST_F(AssemblerTest, DroppedMiddleDatagramBreaksTheFrameAndItsEndSignalsOnce) {
    begin_frame(5);
    // The gap is noticed immediately, but no error is signalled yet. That waits for the end of the
    // frame, so a broken frame is reported once and not for every datagram that follows.
    StreamDecision d = feed(middle(7));  // 6 was lost
    EXPECT_EQ(d.action, StreamAction::Discard);
    EXPECT_FALSE(d.signal_error);
    for (uint32_t k = 8; k <= 14914; ++k) {
        d = feed(middle(k));
        ASSERT_EQ(d.action, StreamAction::Discard);
        ASSERT_FALSE(d.signal_error);
    }
    d = feed(last());
    EXPECT_EQ(d.action, StreamAction::Discard);
    EXPECT_TRUE(d.signal_error);
    // The broken frame keeps its slot: the next one takes the slot after it.
    EXPECT_EQ(whole_frame().slot, 1);
}

TEST_F(AssemblerTest, LostFrameEndCostsOnlyThatFrame) {
    begin_frame(9000);  // the rest of this frame, its last datagram included, never arrives
    // One datagram does two jobs here: it reports the frame that never ended and starts the new
    // one. The abandoned frame used up slot 0, so the new one gets slot 1.
    StreamDecision d = feed(first(1));
    EXPECT_EQ(d.action, StreamAction::Start);
    EXPECT_TRUE(d.signal_error);
    EXPECT_EQ(d.slot, 1);
    for (uint32_t k = 1; k <= 14914; ++k) ASSERT_EQ(feed(middle(k)).action, StreamAction::Place);
    d = feed(last());
    EXPECT_EQ(d.action, StreamAction::Complete);
    EXPECT_FALSE(d.signal_error);
    EXPECT_EQ(d.slot, 1);
    EXPECT_EQ(d.timestamp & 0xFF, 1u);
    EXPECT_EQ(whole_frame(2).slot, 2);
}

TEST_F(AssemblerTest, RepeatedFirstDatagramRestartsTheFrameInTheNextSlot) {
    // Only the first datagram is fed, since the loop for the middle ones does not run with 0.
    begin_frame(0);
    const StreamDecision d = feed(first(3));
    EXPECT_EQ(d.action, StreamAction::Start);
    EXPECT_TRUE(d.signal_error);
    EXPECT_EQ(d.slot, 1);
    EXPECT_EQ(assembler.expected(), 1u);
}

TEST_F(AssemblerTest, RepeatedLastDatagramCompletesOnceThenSignalsError) {
    ASSERT_EQ(whole_frame().action, StreamAction::Complete);
    // The frame is already finished, so this datagram belongs to none. It signals an error but
    // takes no slot, and the next frame gets slot 1.
    const StreamDecision d = feed(last());
    EXPECT_EQ(d.action, StreamAction::Discard);
    EXPECT_TRUE(d.signal_error);
    EXPECT_EQ(whole_frame().slot, 1);
}

TEST_F(AssemblerTest, JoiningMidStreamDiscardsTheFrameInProgress) {
    for (uint32_t k = 5000; k <= 14914; ++k) {
        ASSERT_EQ(feed(middle(k)).action, StreamAction::Discard);
    }
    EXPECT_TRUE(feed(last()).signal_error);
    // -1 means that no frame has started yet. Discarding does not use up a slot, so the first
    // whole frame still lands in slot 0.
    EXPECT_EQ(assembler.slot(), -1);
    EXPECT_EQ(whole_frame().slot, 0);
}

// One datagram arriving while middle datagram 10 is expected.
struct MidFrameCase {
    const char* name;
    Bytes bytes;
    bool from_camera;
    StreamAction action;
    bool signal_error;
    uint32_t expected_after;
    int32_t slot_after;
};

using lunvex::test::PrintTo;  // prints the case by its name

// Has no assembler of its own, unlike the fixture above; the test creates one and brings it to the
// same state for each case.
class MidFrameDatagram : public ::testing::TestWithParam<MidFrameCase> {};

TEST_P(MidFrameDatagram, DecidesAndLeavesState) {
    const MidFrameCase& c = GetParam();
    StreamAssembler assembler;
    const Bytes head = first();
    assembler.step(read_stream_datagram(true, head.data(), head.size(), head.size()));
    // After the first datagram and nine middle ones, index 10 is expected and slot 0 is in use.
    // The decisions on the way are not checked here.
    for (uint32_t k = 1; k <= 9; ++k) {
        const Bytes m = middle(k);
        assembler.step(read_stream_datagram(true, m.data(), m.size(), m.size()));
    }
    const size_t offset_before = assembler.offset();
    const StreamDecision d = assembler.step(
        read_stream_datagram(c.from_camera, c.bytes.data(), c.bytes.size(), c.bytes.size()));
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(d.signal_error, c.signal_error);
    EXPECT_EQ(assembler.expected(), c.expected_after);
    EXPECT_EQ(assembler.slot(), c.slot_after);
    // An ignored datagram must leave no trace, including the write position. A discarded one
    // breaks the frame, so its position is not compared.
    if (c.action == StreamAction::Ignore) {
        EXPECT_EQ(assembler.offset(), offset_before);
    }
    if (c.action == StreamAction::Place) {
        // 8176 bytes from the first datagram and nine times 8192 from the middle ones put datagram
        // 10 at 81904.
        EXPECT_EQ(d.offset, 8176u + 9 * 8192u);
    }
}

// Ignored datagrams (foreign, empty or over 9000 bytes) leave 10 expected, so the frame can go on.
// Anything else that does not fit breaks the frame: 0 is expected afterwards, meaning a first
// datagram, while the slot stays 0. An error is signalled at once only for index 14915, which ends
// the frame, and for a new first datagram, which also moves on to slot 1. A datagram longer than
// its kind is still placed, up to 9000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidFrameDatagram,
    ::testing::Values(
        MidFrameCase{"expected", middle(10), true, StreamAction::Place, false, 11, 0},
        MidFrameCase{"longer_than_its_kind", indexed(10, 9000), true, StreamAction::Place, false,
                     11, 0},
        MidFrameCase{"foreign_sender", middle(10), false, StreamAction::Ignore, false, 10, 0},
        MidFrameCase{"empty", Bytes{}, true, StreamAction::Ignore, false, 10, 0},
        MidFrameCase{"over_9000_bytes", indexed(10, 9001), true, StreamAction::Ignore, false, 10,
                     0},
        MidFrameCase{"skipped_ahead", middle(11), true, StreamAction::Discard, false, 0, 0},
        MidFrameCase{"repeated_earlier", middle(9), true, StreamAction::Discard, false, 0, 0},
        MidFrameCase{"index_above_last", indexed(14916, 8208), true, StreamAction::Discard, false,
                     0, 0},
        MidFrameCase{"unexpected_last", last(), true, StreamAction::Discard, true, 0, 0},
        MidFrameCase{"short_middle", indexed(10, 8207), true, StreamAction::Discard, false, 0, 0},
        MidFrameCase{"short_last", indexed(14915, 6111), true, StreamAction::Discard, true, 0, 0},
        MidFrameCase{"short_first", indexed(0, 8207), true, StreamAction::Discard, false, 0, 0},
        MidFrameCase{"too_short_for_an_index", datagram({0, 0, 0, 0, 10, 0, 0}, 7), true,
                     StreamAction::Discard, false, 0, 0},
        MidFrameCase{"first", first(), true, StreamAction::Start, true, 1, 1}),
    [](const ::testing::TestParamInfo<MidFrameCase>& param) { return param.param.name; });

TEST_F(AssemblerTest, ShortDatagramsOfEachKindWhileWaitingStartNothing) {
    EXPECT_EQ(feed(indexed(0, 8207)).action, StreamAction::Discard);
    // 32 bytes would hold the complete header of a first datagram but no pixels, and a complete
    // header alone does not start a frame.
    EXPECT_EQ(feed(indexed(0, 32)).action, StreamAction::Discard);
    EXPECT_FALSE(assembler.assembling());
    EXPECT_EQ(assembler.slot(), -1);
    // A short last datagram still ends a frame that someone may be waiting for.
    EXPECT_TRUE(feed(indexed(14915, 6111)).signal_error);
    // A last datagram that is longer than its kind is accepted as its kind.
    begin_frame(14914);
    EXPECT_EQ(feed(indexed(14915, 8208)).action, StreamAction::Complete);
}

TEST_F(AssemblerTest, ShortLastDatagramBreaksAnOtherwiseWholeFrame) {
    begin_frame(14914);
    // One byte short of 6112. All the other pixels are in place, yet the frame is given up and its
    // slot is spent, so the next frame uses slot 1.
    const StreamDecision d = feed(indexed(14915, 6111));
    EXPECT_EQ(d.action, StreamAction::Discard);
    EXPECT_TRUE(d.signal_error);
    EXPECT_EQ(whole_frame().slot, 1);
}

}  // namespace
}  // namespace lunvex::protocol

// The batch receive path without a socket: each test plays the system, scattering datagrams
// through the buffers that prepare() offered exactly as a batch receive does (truncating at
// their end and reporting the true length), and then checks where every payload ended up.
#include "stream/pixel_batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "batch_world.hpp"
#include "datagram_delivery.hpp"
#include "platform/udp_socket.hpp"

namespace lunvex {
namespace {

using Bytes = std::vector<uint8_t>;

using test::payload_of;
using test::pixel;
using test::place_of;

void put_u32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A datagram of its kind's size whose payload follows pixel(); a first one carries the
// timestamp 0xABCD0000 + tag.
Bytes pixel_datagram(uint32_t index, uint8_t tag = 0) {
    const size_t header = index == 0 ? 32 : 16;
    Bytes b(header + payload_of(index), 0xEE);
    put_u32(b, 4, index);
    if (index == 0) {
        put_u32(b, 16, 0xABCD0000u + tag);
        put_u32(b, 20, 0);
    }
    for (size_t p = 0; p < payload_of(index); ++p) b[header + p] = pixel(index, p, tag);
    return b;
}

sockaddr_in address(const char* text) {
    return *platform::ipv4_endpoint(text, 2137);
}

struct Arrival {
    Bytes bytes;
    sockaddr_in sender;
};

class PixelBatchTest : public test::BatchWorld {
protected:
    Arrival from_camera(Bytes bytes) { return {std::move(bytes), camera}; }

    // What a receive does with one datagram for entry `entry`.
    void deliver(unsigned entry, const Arrival& arrival) {
        test::deliver(batch->datagrams(), entry, arrival.bytes, arrival.sender);
    }

    // No piece of any entry lies inside the ring.
    void expect_nothing_offered_in_the_ring() {
        const platform::DatagramBatch& d = batch->datagrams();
        for (unsigned i = 0; i < d.messages(); ++i) {
            for (size_t k = 0; k < d.piece_count(i); ++k) {
                const platform::NativePiece& piece = d.pieces(i)[k];
                EXPECT_FALSE(
                    ring.contains(platform::piece_base(piece), platform::piece_size(piece)));
            }
        }
    }

    // One receive that returns `arrivals`; returns what prepare() offered.
    unsigned receive(const std::vector<Arrival>& arrivals) {
        const unsigned capacity = batch->prepare(assembler, ring);
        EXPECT_LE(arrivals.size(), capacity);
        for (unsigned i = 0; i < arrivals.size() && i < capacity; ++i) deliver(i, arrivals[i]);
        batch->process(static_cast<unsigned>(arrivals.size()), camera, assembler, targets());
        return capacity;
    }

    // Receives datagrams first..last of frame `tag` in order, in batches as large as offered.
    void stream(uint32_t first, uint32_t last, uint8_t tag = 0) {
        uint32_t next = first;
        while (next <= last) {
            const unsigned capacity = batch->prepare(assembler, ring);
            std::vector<Arrival> arrivals;
            while (arrivals.size() < capacity && next <= last) {
                arrivals.push_back(from_camera(pixel_datagram(next++, tag)));
            }
            receive(arrivals);
        }
    }

    const sockaddr_in camera = address("127.0.0.2");
    const sockaddr_in stranger = address("127.0.0.8");
};

TEST_F(PixelBatchTest, WaitingReceivesIntoScratchAndAssemblingStraightIntoTheSlot) {
    // No frame in progress: nothing may be offered inside the ring, whose next slot may hold a
    // published frame that an application is reading.
    EXPECT_EQ(batch->prepare(assembler, ring), PixelBatch::kCapacity);
    expect_nothing_offered_in_the_ring();
    receive({from_camera(pixel_datagram(0)), from_camera(pixel_datagram(1)),
             from_camera(pixel_datagram(2))});
    EXPECT_TRUE(holds(0, 0));
    EXPECT_TRUE(holds(0, 1));
    EXPECT_TRUE(holds(0, 2));

    // Assembling: the next entry's payload area is datagram 3's place in slot 0.
    EXPECT_EQ(batch->prepare(assembler, ring), PixelBatch::kCapacity);
    const platform::NativePiece* first = batch->datagrams().pieces(0);
    EXPECT_EQ(platform::piece_size(first[0]), 16u);
    EXPECT_EQ(platform::piece_base(first[1]), ring.slot(0) + 24560);
    EXPECT_EQ(platform::piece_size(first[1]), 8192u);
}

TEST_F(PixelBatchTest, WholeFrameIsPublishedAndNoBatchReachesPastItsEnd) {
    stream(0, 14899, 5);
    EXPECT_EQ(batch->prepare(assembler, ring), 16u);  // 14900 to 14915 and no further
    const platform::NativePiece* last = batch->datagrams().pieces(15);
    EXPECT_EQ(platform::piece_base(last[1]), ring.slot(0) + 122183664);
    EXPECT_EQ(platform::piece_size(last[1]), 6096u);
    EXPECT_FALSE(ready.try_take());

    stream(14900, 14915, 5);
    EXPECT_TRUE(ready.try_take());
    EXPECT_FALSE(error.try_take());
    int32_t slot = 0;
    uint64_t timestamp = 0;
    publication.load(slot, timestamp);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(timestamp, 0xABCD0005u);
    for (uint32_t k = 0; k <= 14915; ++k) ASSERT_TRUE(holds(0, k, 5)) << k;
}

TEST_F(PixelBatchTest, EntriesShiftedByForeignEmptyAndOversizedDatagramsAreMovedInPlace) {
    stream(0, 2);
    Bytes oversized = pixel_datagram(6, 9);
    oversized.resize(9001, 0x55);
    receive({from_camera(pixel_datagram(3)),
             {pixel_datagram(4, 9), stranger},
             from_camera(pixel_datagram(4)),
             from_camera(Bytes{}),
             from_camera(pixel_datagram(5)),
             from_camera(oversized),
             from_camera(pixel_datagram(6))});
    for (uint32_t k = 0; k <= 6; ++k) EXPECT_TRUE(holds(0, k)) << k;
    EXPECT_EQ(assembler.expected(), 7u);
    EXPECT_FALSE(error.try_take());
}

TEST_F(PixelBatchTest, FirstDatagramInTheMiddleOfABatchRestartsInTheNextSlot) {
    stream(0, 2);
    receive({from_camera(pixel_datagram(3)), from_camera(pixel_datagram(0, 1)),
             from_camera(pixel_datagram(1, 1)), from_camera(pixel_datagram(2, 1))});
    EXPECT_TRUE(error.try_take());
    EXPECT_EQ(assembler.slot(), 1);
    EXPECT_EQ(assembler.expected(), 3u);
    EXPECT_TRUE(holds(0, 3));
    for (uint32_t k = 0; k <= 2; ++k) EXPECT_TRUE(holds(1, k, 1)) << k;
    stream(3, 14915, 1);
    EXPECT_TRUE(ready.try_take());
    int32_t slot = -1;
    uint64_t timestamp = 0;
    publication.load(slot, timestamp);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(timestamp, 0xABCD0001u);
    EXPECT_TRUE(holds(1, 14915, 1));
}

// The counts and slot states a reader relies on to tell an intact copy from an overwritten one:
// a complete frame, a frame broken by a gap and restarted, foreign and empty datagrams.
TEST_F(PixelBatchTest, CountsFramesDatagramsAndSlotStatesAsTheStreamGoes) {
    lunvex_slot_state state{};
    stream(0, 14915);
    slots.slots[0].read(state);
    EXPECT_EQ(state.sequence, 2u);
    EXPECT_EQ(state.complete, 1);
    EXPECT_EQ(state.timestamp, 0xABCD0000u);

    // Frame 1 in slot 1 loses datagram 3; a foreign and an empty datagram arrive meanwhile.
    stream(0, 2, 1);
    slots.slots[1].read(state);
    EXPECT_EQ(state.sequence, 1u) << "odd while the frame is written";
    EXPECT_EQ(state.complete, 0);
    receive({{pixel_datagram(3, 9), stranger}, from_camera({}), from_camera(pixel_datagram(4, 1))});
    slots.slots[1].read(state);
    EXPECT_EQ(state.sequence, 2u);
    EXPECT_EQ(state.complete, 0) << "a broken frame is not complete";

    // Frame 2 begins in slot 2 and completes.
    stream(0, 14915, 2);
    lunvex_stream_statistics counted{};
    statistics.read(counted);
    EXPECT_EQ(counted.frames_completed, 2u);
    EXPECT_EQ(counted.frames_broken, 1u);
    EXPECT_EQ(counted.datagrams_missing, 14916u - 3u);
    EXPECT_EQ(counted.datagrams_received, 2u * 14916u + 3u + 1u);
    EXPECT_EQ(counted.datagrams_foreign, 1u);
    EXPECT_EQ(counted.last_frame_timestamp, 0xABCD0002u);
    slots.slots[2].read(state);
    EXPECT_EQ(state.sequence, 2u);
    EXPECT_EQ(state.timestamp, 0xABCD0002u);
    slots.slots[0].read(state);
    EXPECT_EQ(state.timestamp, 0xABCD0000u) << "an older slot keeps its frame";
}

TEST_F(PixelBatchTest, MiddleDatagramThatLandedInTheLastPlaceIsMovedWhole) {
    std::memset(ring.slot(1), 0x77, 4096);
    stream(0, 14899);
    std::vector<Arrival> arrivals{{pixel_datagram(14900, 9), stranger}};
    for (uint32_t k = 14900; k <= 14914; ++k) arrivals.push_back(from_camera(pixel_datagram(k)));
    EXPECT_EQ(receive(arrivals), 16u);
    EXPECT_EQ(assembler.expected(), 14915u);
    EXPECT_TRUE(holds(0, 14914));
    EXPECT_EQ(batch->prepare(assembler, ring), 1u);
    stream(14915, 14915);
    EXPECT_TRUE(ready.try_take());
    for (uint32_t k = 14890; k <= 14915; ++k) EXPECT_TRUE(holds(0, k)) << k;
    // Nothing reached past the end of slot 0.
    EXPECT_TRUE(
        std::all_of(ring.slot(1), ring.slot(1) + 4096, [](uint8_t b) { return b == 0x77; }));
}

TEST_F(PixelBatchTest, DatagramsAfterACompleteFrameLeaveThePublishedSlotAlone) {
    stream(0, 14915, 2);
    ASSERT_TRUE(ready.try_take());
    receive({from_camera(pixel_datagram(14915, 8)), from_camera(pixel_datagram(7, 8)),
             from_camera(pixel_datagram(14915, 8))});
    EXPECT_TRUE(error.try_take());
    EXPECT_TRUE(holds(0, 7, 2));
    EXPECT_TRUE(holds(0, 14915, 2));
    int32_t slot = -1;
    uint64_t timestamp = 0;
    publication.load(slot, timestamp);
    EXPECT_EQ(slot, 0);
}

}  // namespace
}  // namespace lunvex

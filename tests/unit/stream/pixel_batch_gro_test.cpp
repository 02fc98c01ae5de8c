// The batch receive path for a socket that coalesces datagrams, without a socket: each test
// plays the system, handing over runs of datagrams coalesced into one message exactly as a
// receive does (the run's bytes scattered through the message's buffers, its true length, and
// its segment size), and then checks where every payload ended up and what was announced.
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

// A datagram of frame `tag` with `extra` bytes beyond its kind's size: the first carries the
// 32-byte header with timestamp 0x5A5A0000 + tag, the others the 16-byte one; header bytes the
// host does not read are 0xEE.
Bytes datagram(uint32_t index, uint8_t tag, size_t extra = 0) {
    const size_t header = index == 0 ? 32 : 16;
    Bytes b(header + payload_of(index) + extra, 0xEE);
    for (size_t i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(index >> (8 * i));
    if (index == 0) {
        const uint8_t stamp[8] = {tag, 0, 0x5A, 0x5A, 0, 0, 0, 0};
        std::memcpy(b.data() + 16, stamp, sizeof stamp);
    }
    for (size_t p = 0; p < payload_of(index); ++p) b[header + p] = pixel(index, p, tag);
    return b;
}

struct Coalesced {
    Bytes bytes;
    size_t segment = 0;  // the run's segment size; 0: a single datagram
    sockaddr_in sender{};
};

class CoalescedBatchTest : public test::BatchWorld {
protected:
    CoalescedBatchTest() : BatchWorld(BatchShape{4, true}) {}

    Coalesced run(const std::vector<Bytes>& datagrams, size_t segment = 8208) const {
        Coalesced r{{}, segment, camera};
        for (const Bytes& d : datagrams) r.bytes.insert(r.bytes.end(), d.begin(), d.end());
        return r;
    }
    Coalesced run_of(uint32_t first, uint32_t last, uint8_t tag = 0) const {
        std::vector<Bytes> datagrams;
        for (uint32_t k = first; k <= last; ++k) datagrams.push_back(datagram(k, tag));
        return run(datagrams);
    }

    // What a coalescing receive does with one run for message `m`.
    void deliver(unsigned m, const Coalesced& r) {
        ASSERT_EQ(test::deliver(batch->datagrams(), m, r.bytes, r.sender, r.segment),
                  r.bytes.size())
            << "a run must never be cut short";
    }

    // A receive of one run of which only `r.bytes` were stored, of `length` in all.
    void deliver_after_prepare(const Coalesced& r, size_t length) {
        ASSERT_GE(batch->prepare(assembler, ring), 1u);
        deliver(0, r);
        batch->datagrams().record(0, length, r.sender, r.segment);
        batch->process(1, camera, assembler, targets());
    }

    unsigned receive(const std::vector<Coalesced>& runs) {
        const unsigned capacity = batch->prepare(assembler, ring);
        EXPECT_LE(runs.size(), capacity);
        for (unsigned i = 0; i < runs.size() && i < capacity; ++i) deliver(i, runs[i]);
        batch->process(static_cast<unsigned>(runs.size()), camera, assembler, targets());
        return capacity;
    }

    // Frame `tag` from `first` to `last` in runs of `per_run`, as many runs per receive as
    // offered.
    void stream(uint32_t first, uint32_t last, uint32_t per_run, uint8_t tag = 0) {
        uint32_t next = first;
        while (next <= last) {
            const unsigned capacity = batch->prepare(assembler, ring);
            std::vector<Coalesced> runs;
            while (runs.size() < capacity && next <= last) {
                const uint32_t end = std::min(last, next + per_run - 1);
                runs.push_back(run_of(next, end, tag));
                next = end + 1;
            }
            receive(runs);
        }
    }

    bool holds_all(int slot, uint32_t first, uint32_t last, uint8_t tag = 0) const {
        for (uint32_t k = first; k <= last; ++k) {
            if (!holds(slot, k, tag)) return false;
        }
        return true;
    }
    int32_t published_slot() const {
        int32_t slot = -1;
        uint64_t timestamp = 0;
        publication.load(slot, timestamp);
        return slot;
    }

    const sockaddr_in camera = *platform::ipv4_endpoint("127.0.0.2", 2137);
    const sockaddr_in stranger = *platform::ipv4_endpoint("127.0.0.8", 2137);
};

TEST_F(CoalescedBatchTest, RunsLandWithTheirHeadersAsideAndTheirPayloadsInPlace) {
    // Waiting: a run that starts a frame goes to scratch, never into the ring.
    ASSERT_EQ(batch->prepare(assembler, ring), 4u);
    const platform::DatagramBatch& d = batch->datagrams();
    for (unsigned m = 0; m < 4; ++m) {
        for (size_t k = 0; k < d.piece_count(m); ++k) {
            const platform::NativePiece& piece = d.pieces(m)[k];
            EXPECT_FALSE(ring.contains(platform::piece_base(piece), platform::piece_size(piece)));
        }
    }
    receive({run_of(0, 6)});
    EXPECT_TRUE(holds_all(0, 0, 6));
    EXPECT_EQ(assembler.expected(), 7u);

    // Assembling: each message plans the longest run, seven datagrams, with a 16-byte header
    // buffer and the payload's place in slot 0 for each, and the rest of 64 KB aside.
    EXPECT_EQ(batch->prepare(assembler, ring), 4u);
    ASSERT_EQ(d.piece_count(1), 15u);
    const platform::NativePiece* second = d.pieces(1);
    for (uint32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(platform::piece_size(second[2 * k]), 16u);
        EXPECT_FALSE(ring.contains(platform::piece_base(second[2 * k]), 16));
        EXPECT_EQ(platform::piece_base(second[2 * k + 1]), ring.slot(0) + 8176 + (13 + k) * 8192);
        EXPECT_EQ(platform::piece_size(second[2 * k + 1]), 8192u);
    }
    EXPECT_EQ(platform::piece_size(second[14]), 65536u - 7 * 8208);
    stream(7, 34, 7);
    EXPECT_TRUE(holds_all(0, 0, 34));
    EXPECT_FALSE(error.try_take());
}

TEST_F(CoalescedBatchTest, ShortFinalSegmentCompletesTheFrameAndNothingReachesPastIt) {
    std::memset(ring.slot(1), 0x77, 65536);
    stream(0, 14909, 7, 3);
    // The frame's last run: five middle datagrams and the 6112-byte last one.
    EXPECT_EQ(batch->prepare(assembler, ring), 1u);
    EXPECT_FALSE(ready.try_take());
    receive({run_of(14910, 14915, 3)});
    EXPECT_TRUE(ready.try_take());
    EXPECT_FALSE(error.try_take());
    EXPECT_EQ(published_slot(), 0);
    int32_t slot = -1;
    uint64_t timestamp = 0;
    publication.load(slot, timestamp);
    EXPECT_EQ(timestamp, 0x5A5A0003u);
    for (uint32_t k = 0; k <= 14915; ++k) ASSERT_TRUE(holds(0, k, 3)) << k;
    EXPECT_TRUE(
        std::all_of(ring.slot(1), ring.slot(1) + 65536, [](uint8_t b) { return b == 0x77; }));
}

TEST_F(CoalescedBatchTest, FirstDatagramInsideARunRestartsInTheNextSlot) {
    stream(0, 14913, 7);
    // The frame's last datagram was lost; the run goes on into the next frame.
    ASSERT_EQ(assembler.expected(), 14914u);
    receive({run({datagram(14914, 0), datagram(0, 1), datagram(1, 1), datagram(2, 1)})});
    EXPECT_TRUE(error.try_take());
    EXPECT_FALSE(ready.try_take());
    EXPECT_EQ(assembler.slot(), 1);
    EXPECT_EQ(assembler.expected(), 3u);
    EXPECT_TRUE(holds_all(1, 0, 2, 1));
    stream(3, 14915, 7, 1);
    EXPECT_TRUE(ready.try_take());
    EXPECT_EQ(published_slot(), 1);
    EXPECT_TRUE(holds_all(1, 0, 14915, 1));
}

TEST_F(CoalescedBatchTest, RunsShorterThanPlannedShiftTheRestWhichIsMovedToItsPlaces) {
    stream(0, 27, 7);
    // Each message plans the longest run, 7; the kernel hands over runs of 3 and 7, one
    // datagram without a control message, and a run of 7 again.
    receive({run_of(28, 30), run_of(31, 37), {datagram(38, 0), 0, camera}, run_of(39, 45)});
    EXPECT_TRUE(holds_all(0, 0, 45));
    EXPECT_EQ(assembler.expected(), 46u);
    stream(46, 14915, 5);
    EXPECT_TRUE(ready.try_take());
    EXPECT_FALSE(error.try_take());
    EXPECT_TRUE(holds_all(0, 0, 14915));
}

TEST_F(CoalescedBatchTest, RunCutAtTheEndOfTheMessageBreaksTheFrameAtTheCut) {
    stream(0, 6, 7);
    // A kernel that coalesces past 64 KB: nine datagrams of which the message holds not quite
    // eight. The receive reports the run's true length.
    Coalesced cut = run_of(7, 15);
    const size_t length = cut.bytes.size();
    cut.bytes.resize(65536);
    deliver_after_prepare(cut, length);
    EXPECT_TRUE(holds_all(0, 0, 13));
    EXPECT_EQ(assembler.expected(), 0u);
    EXPECT_FALSE(error.try_take());
}

TEST_F(CoalescedBatchTest, SegmentsAreDecidedOneByOneAsTheAssemblerRules) {
    struct Case {
        const char* what;
        std::vector<Bytes> run;
        size_t segment;
        uint32_t expected_after;  // 0: the frame is broken
    };
    Bytes truncated = datagram(10, 0);
    truncated.resize(100);
    const std::vector<Case> cases = {
        // Datagrams longer than their kind: the payload is still taken from offset 16.
        {"long datagrams", {datagram(7, 0, 92), datagram(8, 0, 92), datagram(9, 0, 92)}, 8300, 10},
        // A short final segment that is not a frame's last datagram breaks the frame.
        {"short final segment",
         {datagram(7, 0), datagram(8, 0), datagram(9, 0), truncated},
         8208,
         0},
        // A repeated datagram inside a run breaks the frame too.
        {"repeat", {datagram(7, 0), datagram(7, 0), datagram(8, 0)}, 8208, 0},
        // Segments beyond the largest datagram the receiver takes are not pixel data.
        {"oversized", {datagram(7, 0, 900), datagram(8, 0, 900)}, 9108, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assembler = {};
        batch = std::make_unique<PixelBatch>(BatchShape{4, true});
        stream(0, 6, 7);
        ASSERT_EQ(assembler.expected(), 7u);
        receive({run(c.run, c.segment)});
        EXPECT_EQ(assembler.expected(), c.expected_after);
        EXPECT_FALSE(error.try_take());
        if (c.expected_after == 10) {
            EXPECT_TRUE(holds_all(assembler.slot(), 0, 9));
        }
    }
}

TEST_F(CoalescedBatchTest, StrangersRunsChangeNothing) {
    stream(0, 6, 7);
    Coalesced foreign = run_of(7, 13, 9);
    foreign.sender = stranger;
    receive({foreign, run_of(7, 13)});
    EXPECT_TRUE(holds_all(0, 0, 13));
    EXPECT_EQ(assembler.expected(), 14u);
    Bytes last = datagram(14915, 9);
    receive({{last, 0, stranger}});
    EXPECT_FALSE(error.try_take());
    EXPECT_EQ(assembler.expected(), 14u);
}

}  // namespace
}  // namespace lunvex

// What the batch receive tests share: the places a batch receive writes into (the ring, the
// frame publication, the two events, the statistics, the slots' states), set up as a connect
// sets them up, and the check of a payload at its place in a slot.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixel_places.hpp"
#include "protocol/stream_assembler.hpp"
#include "stream/frame_publication.hpp"
#include "stream/frame_ring.hpp"
#include "stream/pixel_batch.hpp"

namespace lunvex::test {

// The pixel byte at position p of datagram `index`'s payload, tagged by frame.
inline uint8_t pixel(uint32_t index, size_t p, uint8_t tag) {
    return static_cast<uint8_t>(index * 31 + p * 7 + tag);
}

class BatchWorld : public ::testing::Test {
protected:
    explicit BatchWorld(BatchShape shape = {}) : batch(std::make_unique<PixelBatch>(shape)) {}

    void SetUp() override {
        ASSERT_EQ(ring.allocate(), 0);
        ASSERT_EQ(ready.create(), 0);
        ASSERT_EQ(error.create(), 0);
        publication.reset();
    }

    // True when the slot holds datagram `index`'s payload of frame `tag` at its place.
    bool holds(int slot, uint32_t index, uint8_t tag = 0) const {
        const uint8_t* at = ring.slot(slot) + place_of(index);
        for (size_t p = 0; p < payload_of(index); ++p) {
            if (at[p] != pixel(index, p, tag)) return false;
        }
        return true;
    }

    StreamTargets targets() { return {ring, publication, ready, error, statistics, slots}; }

    FrameRing ring;
    FramePublication publication;
    platform::AutoResetEvent ready;
    platform::AutoResetEvent error;
    StreamStatistics statistics;
    SlotStates slots;
    protocol::StreamAssembler assembler;
    std::unique_ptr<PixelBatch> batch;
};

}  // namespace lunvex::test

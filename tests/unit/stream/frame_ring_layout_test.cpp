// Where the ring puts its slots: 16-byte aligned for applications that read pixels with vector
// loads, one frame apart, and shifted so that every payload after the first datagram's starts
// on a cache line (the kernel's copy into the slot then writes whole lines).
#include <gtest/gtest.h>

#include <cstdint>

#include "stream/frame_ring.hpp"

namespace lunvex {
namespace {

uintptr_t address(const uint8_t* p) {
    return reinterpret_cast<uintptr_t>(p);
}

TEST(FrameRingLayout, SlotsAreAlignedAndPayloadPlacesStartCacheLines) {
    FrameRing ring;
    ASSERT_EQ(ring.allocate(), 0);
    for (int slot = 0; slot < 16; ++slot) {
        SCOPED_TRACE(slot);
        const uint8_t* base = ring.slot(slot);
        EXPECT_EQ(address(base) % 16, 0u);
        EXPECT_EQ(address(base) - address(ring.slot(0)), size_t(slot) * 122189760);
        for (const size_t place : {size_t{8176}, size_t{8176 + 8192}, size_t{122183664}}) {
            EXPECT_EQ(address(base + place) % 64, 0u) << place;
        }
    }
    EXPECT_TRUE(ring.contains(ring.slot(15), 122189760));
    EXPECT_FALSE(ring.contains(ring.slot(15), 122189761));
    EXPECT_FALSE(ring.contains(ring.slot(0) - 1, 1));
}

}  // namespace
}  // namespace lunvex

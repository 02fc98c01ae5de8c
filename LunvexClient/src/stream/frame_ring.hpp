// The 16 frame buffers of a connection, in one large buffer so that the whole ring can be made
// resident (and backed by huge pages where the system allows) in one step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/large_buffer.hpp"

namespace lunvex {

class FrameRing {
public:
    FrameRing() = default;
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // 0, or -12 (no memory) with nothing allocated. `payloads_on_cache_lines` false puts slot 0 on
    // the mapping's first byte, for measuring what the shift gains.
    int allocate(bool payloads_on_cache_lines = true);
    // Faults the pages in for writing without changing a byte, so that the stream does not
    // pay for page faults, until `deadline`; safe while the receiver writes into the ring.
    void make_resident(
        platform::LargeBuffer::Deadline deadline = platform::LargeBuffer::Deadline::max());
    void release();

    bool allocated() const { return base_ != nullptr; }
    // The buffer of `slot` (0 to 15); null when the ring is not allocated.
    uint8_t* slot(int slot) const;
    // True when [data, data + size) lies inside the ring.
    bool contains(const uint8_t* data, size_t size) const;

private:
    platform::LargeBuffer buffer_;
    uint8_t* base_ = nullptr;  // slot 0, a little past the buffer's start
};

}  // namespace lunvex

// The 16 frame buffers of a connection, in one mapping so that the whole ring can be made
// resident (and backed by huge pages where the system allows) in one request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lunvex {

class FrameRing {
public:
    FrameRing() = default;
    ~FrameRing() { release(); }
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // 0, or -12 with nothing allocated. `payloads_on_cache_lines` false puts slot 0 on the
    // mapping's first byte, for measuring what the shift gains.
    int allocate(bool payloads_on_cache_lines = true);
    // Faults every page in for writing without changing a byte, so that the stream does not
    // pay for page faults; safe while the receiver writes into the ring.
    void make_resident();
    void release();

    bool allocated() const { return base_ != nullptr; }
    // The buffer of `slot` (0 to 15); null when the ring is not allocated.
    uint8_t* slot(int slot) const;
    // True when [data, data + size) lies inside the ring.
    bool contains(const uint8_t* data, size_t size) const;

private:
    uint8_t* aligned_ = nullptr;  // aligned to a huge page inside the mapping
    uint8_t* base_ = nullptr;     // slot 0, a little past aligned_
    void* mapping_ = nullptr;
    size_t mapping_size_ = 0;
};

}  // namespace lunvex

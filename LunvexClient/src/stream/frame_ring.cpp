#include "stream/frame_ring.hpp"

#include <functional>

#include "protocol/pixel_format.hpp"

namespace lunvex {
namespace {

constexpr size_t kRingBytes = protocol::kFrameBytes * protocol::kRingSlots;
constexpr size_t kCacheLine = 64;
// Every slot starts this far past a cache line, so that the payloads of datagrams 1 to 14915
// (from frame byte 8176 on, in steps of 8192) start on one: the kernel's copy into the slot
// then writes whole cache lines and runs measurably faster. Slots stay 16-byte aligned, as
// any heap block is.
constexpr size_t kSlotShift = (kCacheLine - protocol::frame_offset_of(1) % kCacheLine) % kCacheLine;
static_assert(kSlotShift % 16 == 0 && protocol::kFrameBytes % kCacheLine == 0);
constexpr size_t kSpan = kSlotShift + kRingBytes;

}  // namespace

int FrameRing::allocate(bool payloads_on_cache_lines) {
    release();
    if (const int error = buffer_.allocate(kSpan); error != 0) return error;
    base_ = buffer_.data() + (payloads_on_cache_lines ? kSlotShift : 0);
    return 0;
}

void FrameRing::make_resident(platform::LargeBuffer::Deadline deadline) {
    buffer_.make_resident(deadline);
}

void FrameRing::release() {
    buffer_.release();
    base_ = nullptr;
}

uint8_t* FrameRing::slot(int slot) const {
    if (base_ == nullptr || slot < 0 || slot >= protocol::kRingSlots) return nullptr;
    return base_ + static_cast<size_t>(slot) * protocol::kFrameBytes;
}

bool FrameRing::contains(const uint8_t* data, size_t size) const {
    if (base_ == nullptr) return false;
    const std::less_equal<const uint8_t*> not_after;
    return not_after(base_, data) && not_after(data + size, base_ + kRingBytes);
}

}  // namespace lunvex

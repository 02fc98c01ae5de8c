#include "stream/frame_ring.hpp"

#include <sys/mman.h>

#include <functional>

#include "protocol/pixel_format.hpp"

namespace lunvex {
namespace {

constexpr size_t kRingBytes = protocol::kFrameBytes * protocol::kRingSlots;
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kCacheLine = 64;
// Every slot starts this far past a cache line, so that the payloads of datagrams 1 to 14915
// (from frame byte 8176 on, in steps of 8192) start on one: the kernel's copy into the slot
// then writes whole cache lines and runs measurably faster. Slots stay 16-byte aligned, as
// any heap block is.
constexpr size_t kSlotShift = (kCacheLine - protocol::frame_offset_of(1) % kCacheLine) % kCacheLine;
static_assert(kSlotShift % 16 == 0 && protocol::kFrameBytes % kCacheLine == 0);
constexpr size_t kSpan = kSlotShift + kRingBytes;

size_t round_up(size_t value, size_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace

int FrameRing::allocate(bool payloads_on_cache_lines) {
    release();
    // Room to align the ring to a huge page, so that every one of its pages can be huge.
    const size_t size = round_up(kSpan, kHugePage) + kHugePage;
    void* mapping =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return -12;
    mapping_ = mapping;
    mapping_size_ = size;
    const auto address = reinterpret_cast<uintptr_t>(mapping);
    aligned_ = reinterpret_cast<uint8_t*>(round_up(address, kHugePage));
    base_ = aligned_ + (payloads_on_cache_lines ? kSlotShift : 0);
    return 0;
}

void FrameRing::make_resident() {
    if (aligned_ == nullptr) return;
    const size_t size = round_up(kSpan, kHugePage);
    // Both requests may be refused (no transparent huge pages, an older kernel); the ring then
    // faults its pages in as the first frames arrive.
    ::madvise(aligned_, size, MADV_HUGEPAGE);
    ::madvise(aligned_, size, MADV_POPULATE_WRITE);
}

void FrameRing::release() {
    if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
    mapping_ = nullptr;
    mapping_size_ = 0;
    aligned_ = nullptr;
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

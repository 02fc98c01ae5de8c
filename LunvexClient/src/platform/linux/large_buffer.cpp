#include "large_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>

#include "common/piece_by_piece.hpp"

namespace lunvex::platform {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Large enough that the clock is read a few dozen times for the frame ring, small enough that
// a budget is overrun by a few milliseconds at most.
constexpr size_t kResidentPiece = size_t{64} << 20;

size_t round_up(size_t value, size_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace

int LargeBuffer::allocate(size_t size, PageSize pages) {
    release();
    if (size == 0 || size > SIZE_MAX - 2 * kHugePage) return -12;
    // Room to align the buffer to a huge page, so that every one of its pages can be huge.
    const size_t mapped = round_up(size, kHugePage) + kHugePage;
    void* mapping =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return -12;
    block_ = mapping;
    block_size_ = mapped;
    data_ = reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<uintptr_t>(mapping), kHugePage));
    size_ = size;
    pages_ = pages;
    if (pages == PageSize::small) ::madvise(mapping, mapped, MADV_NOHUGEPAGE);
    return 0;
}

size_t LargeBuffer::make_resident(Deadline deadline) {
    if (resident_ == size_) return resident_;
    const size_t span = round_up(size_, kHugePage);
    // Both requests may be refused (no transparent huge pages, an older kernel); the buffer
    // then faults its pages in at their first use.
    if (pages_ == PageSize::large_where_allowed) ::madvise(data_, span, MADV_HUGEPAGE);
    const size_t done = piece_by_piece(span, kResidentPiece, deadline, [&](size_t at, size_t n) {
        return ::madvise(data_ + at, n, MADV_POPULATE_WRITE) == 0;
    });
    resident_ = done < size_ ? done : size_;
    return resident_;
}

void LargeBuffer::free_block(void* block, size_t size) {
    ::munmap(block, size);
}

}  // namespace lunvex::platform

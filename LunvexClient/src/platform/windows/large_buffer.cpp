#include "large_buffer.hpp"

#include "virtual_memory.hpp"

namespace lunvex::platform {
namespace {

constexpr size_t kSmallPage = 4096;

}  // namespace

int LargeBuffer::allocate(size_t size, PageSize pages) {
    release();
    CommittedBlock block;
    if (const int error = commit_block(size, pages, system_virtual_memory(), block); error != 0)
        return error;
    block_ = block.base;
    block_size_ = block.size;
    data_ = static_cast<uint8_t*>(block.base);
    size_ = size;
    pages_ = pages;
    resident_ = block.large_pages ? size : 0;
    return 0;
}

size_t LargeBuffer::make_resident(Deadline deadline) {
    if (resident_ == size_) return resident_;
    // Locking the pages in (VirtualLock) would need a working set raised for the whole
    // process; a write to each page commits it to physical memory just as well.
    resident_ = touch_pages(data_, size_, kSmallPage, deadline);
    return resident_;
}

// MEM_RELEASE takes back the whole allocation, whatever its size.
void LargeBuffer::free_block(void* block, size_t) {
    system_virtual_memory().virtual_free(block, 0, MEM_RELEASE);
}

}  // namespace lunvex::platform

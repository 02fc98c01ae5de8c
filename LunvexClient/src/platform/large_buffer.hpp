// One large block of memory for the life of its owner (the frame ring's 1.95 GB): committed in
// one allocation, so that running out of memory shows at allocation and not at a page fault in
// the middle of a frame; backed by huge or large pages where this process may have them; and
// made resident ahead of its first use, so that the writer filling it takes no page faults.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lunvex::platform {

enum class PageSize {
    // Huge (Linux) or large (Windows) pages where the system grants them, small ones otherwise.
    large_where_allowed,
    // Small pages only, for measuring what the large ones gain.
    small,
};

class LargeBuffer {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    LargeBuffer() = default;
    ~LargeBuffer() { release(); }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // Replaces the buffer held with one of `size` bytes, zero-filled, starting on a 64 KiB
    // boundary at least. 0, or -ENOMEM (-12) with nothing held (a size of 0 included).
    int allocate(size_t size, PageSize pages = PageSize::large_where_allowed);
    // Makes the pages resident for writing, from the start on, without changing a byte: safe
    // while another thread writes into the buffer. Stops once `deadline` has passed; the pages
    // left then fault in at their first use. The bytes from the start that are now resident
    // (size() when all are; 0 when no buffer is held).
    size_t make_resident(Deadline deadline = Deadline::max());
    void release();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    // Gives back what the system handed out; each platform defines it.
    static void free_block(void* block, size_t size);

    void* block_ = nullptr;  // what the system handed out, data_ within it
    size_t block_size_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    PageSize pages_ = PageSize::large_where_allowed;
    size_t resident_ = 0;  // bytes from data_ on known to be resident
};

}  // namespace lunvex::platform

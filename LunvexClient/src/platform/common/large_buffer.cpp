/*
 * Returns the block and clears the fields, so a repeated release frees nothing twice.
 */
#include "large_buffer.hpp"

namespace lunvex::platform {

void LargeBuffer::release() {
    if (block_ != nullptr) free_block(block_, block_size_);
    block_ = nullptr;
    block_size_ = 0;
    data_ = nullptr;
    size_ = 0;
    resident_ = 0;
}

}  // namespace lunvex::platform

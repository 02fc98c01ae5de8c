// The loop that every system's residency step shares: the buffer is taken a piece at a time,
// so that a time budget bounds the work and the pieces left are simply faulted in later.
#pragma once

#include <cstddef>
#include <functional>

#include "../large_buffer.hpp"

namespace lunvex::platform {

// Calls `step(offset, length)` over [0, size) in pieces of `piece` bytes (the last one
// shorter), in order, while `deadline` has not passed and every step succeeds. The bytes
// covered by the steps that succeeded.
size_t piece_by_piece(size_t size, size_t piece, LargeBuffer::Deadline deadline,
                      const std::function<bool(size_t offset, size_t length)>& step);

}  // namespace lunvex::platform

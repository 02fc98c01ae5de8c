/*
 * Checks the deadline only between pieces, so a step under way may overrun it; 10 bytes in pieces
 * of 4 go as 4, 4 and 2.
 */
#include "common/piece_by_piece.hpp"

#include <algorithm>

namespace lunvex::platform {

size_t piece_by_piece(size_t size, size_t piece, LargeBuffer::Deadline deadline,
                      const std::function<bool(size_t offset, size_t length)>& step) {
    size_t done = 0;
    while (done < size && std::chrono::steady_clock::now() < deadline) {
        const size_t length = std::min(piece, size - done);
        if (!step(done, length)) break;
        done += length;
    }
    return done;
}

}  // namespace lunvex::platform

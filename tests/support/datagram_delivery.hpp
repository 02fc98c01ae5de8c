// Plays the system's part in a batch receive for tests of what the receiver does with it: the
// bytes of one datagram (or coalesced run) scattered through a message's buffers up to their
// end, its true length, its sender and its segment size left as a receive leaves them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/datagram_batch.hpp"

namespace lunvex::test {

// Returns how many of the bytes the buffers held.
inline size_t deliver(platform::DatagramBatch& batch, unsigned message,
                      const std::vector<uint8_t>& bytes, const sockaddr_in& sender,
                      size_t segment = 0) {
    const platform::NativePiece* pieces = batch.pieces(message);
    size_t done = 0;
    for (size_t i = 0; i < batch.piece_count(message) && done < bytes.size(); ++i) {
        const size_t n = std::min(platform::piece_size(pieces[i]), bytes.size() - done);
        std::memcpy(platform::piece_base(pieces[i]), bytes.data() + done, n);
        done += n;
    }
    batch.record(message, bytes.size(), sender, segment);
    return done;
}

}  // namespace lunvex::test

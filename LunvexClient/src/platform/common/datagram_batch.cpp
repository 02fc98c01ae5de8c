/*
 * Sizes the arrays of a batch once, raising a count of zero to one, and links the messages after
 * the last resize.
 */
#include "datagram_batch.hpp"

#include <algorithm>

namespace lunvex::platform {

DatagramBatch::DatagramBatch(unsigned messages, unsigned pieces) {
    DatagramBatchState& s = state_;
    s.messages = std::max(1u, messages);
    s.width = std::max(1u, pieces);
    s.pieces.resize(size_t{s.messages} * s.width);
    s.senders.resize(s.messages);
    s.controls.resize(s.messages);
    s.headers.resize(s.messages);
    link_messages(s);
}

}  // namespace lunvex::platform

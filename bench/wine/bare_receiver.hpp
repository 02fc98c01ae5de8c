// The bare Winsock receiver of the Wine benchmark: one socket on the host's pixel port, the
// largest receive buffer granted, each datagram read into one scratch buffer and thrown away
// but for its frame number and index. What it counts is what any receiver must at least
// manage under Wine.
#pragma once

#include <chrono>
#include <cstdint>

namespace lunvex::bench {

struct StreamCount {
    uint64_t datagrams = 0;
    unsigned frames_complete = 0;  // frames of which every datagram arrived
    unsigned frames_seen = 0;
    double seconds = 0;  // from the first datagram to the last
};

// Prints "ready" once bound, then counts until `frames` frames have been seen or the stream
// has been quiet for `quiet` after its first datagram, at most `longest`.
StreamCount count_bare_stream(const char* host_ip, unsigned frames, std::chrono::milliseconds quiet,
                              std::chrono::seconds longest);

}  // namespace lunvex::bench

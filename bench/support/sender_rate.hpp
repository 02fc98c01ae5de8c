// How fast the simulator's sender goes on its own: frames sent to a socket that takes runs
// whole and is never read, so that nothing on the receiving side holds the sender back.
#pragma once

#include "test_net.hpp"

namespace lunvex::bench {

struct SenderRate {
    double gbps = 0;  // on the wire, Ethernet overhead included, as the pacer books it
    double seconds = 0;
    unsigned frames = 0;
};

// Wire bytes of one frame on an Ethernet link.
double frame_wire_bits();
SenderRate measure_sender(const test::NetBlock& net, double link_gbps, unsigned frames);

}  // namespace lunvex::bench

// The peer: Aravis's fake GigE Vision camera and its camera test program (Debian's
// aravis-tools and aravis-tools-cli) at the full 9576 x 6380 Mono16 geometry with 8 KB packets.
// Aravis discovers by broadcasting on every interface, so each run happens in a network
// namespace of the benchmark's own that holds nothing but `lo`, and every program is given the
// address 127.0.0.1.
#pragma once

#include <string>

namespace lunvex::bench {

struct PeerResult {
    bool ran = false;
    std::string note;  // why it did not run
    double frames_per_second = 0;
    double missing_packets = 0;
    double cpu_ms_per_frame = 0;  // the test program's user and system time; 0 without frames
    double cpu_share = 0;         // that time over the streaming time
};

bool aravis_installed();
// One run of `seconds` of streaming; `packet_socket` false adds --no-packet-socket.
PeerResult run_aravis(bool packet_socket, unsigned seconds);

}  // namespace lunvex::bench

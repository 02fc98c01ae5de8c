// The library through its public interface against the simulated camera in fast mode: connect,
// lunvex_camera_set_exposure (speed 2, 1 ms), lunvex_camera_start_exposure, then a loop of frame
// waits and frame-data reads that checks every frame (its stamp, and its whole content for the
// first ring round after connect and every `full_check_every`th frame after that).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_net.hpp"

namespace lunvex::bench {

struct LibraryOptions {
    double link_gbps = 10.0;  // 0: unpaced
    unsigned frames_per_rep = 16;
    unsigned reps = 5;
    unsigned full_check_every = 1;
    // Whole-frame checks read 122 MB on the application's processor; a comparison of CPU per
    // frame against receivers that have no such reader leaves them out and checks stamps only.
    bool check_whole = true;
    unsigned warm_up_frames = 0;  // taken before the first repetition, not measured
};

struct Rep {
    double frames_per_second = 0;
    uint64_t lost = 0;  // datagrams the kernel dropped (a coalesced run counts once)
    double cpu_ms_per_frame = 0;
};

struct LibraryResult {
    std::vector<Rep> reps;
    unsigned frames_sent = 0;      // while measuring
    unsigned frames_complete = 0;  // in order, each checked
    unsigned broken = 0;           // frame waits that reported a broken frame
    unsigned wrong = 0;            // frames whose stamp or content was not the one sent
    unsigned fully_checked = 0;
    std::vector<double> latency_us;  // last datagram sent to the wait's return
    std::string failure;
};

LibraryResult run_library(const test::NetBlock& net, const LibraryOptions& options);

}  // namespace lunvex::bench

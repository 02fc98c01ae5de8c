// The raw write bandwidth of a folder, measured the way the capture tool writes: `threads`
// threads each writing whole frame-sized files one after the other, one large write() per
// file into a temporary name renamed when complete, from buffers touched beforehand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_probe.hpp"

namespace lunvex::bench {

struct RawWriteOptions {
    unsigned files = 100;
    unsigned threads = 2;
    uint64_t file_bytes = 0;
    bool direct = false;  // O_DIRECT: around the page cache
    bool fsync = false;   // each file synced before its rename
    std::string cpus;     // the writing threads' processors, as child_process.hpp takes them
    // Each file removed by its writer once it is complete (after its time is taken): into a
    // tmpfs that holds a few frames only, raw writes outrun any reaper.
    bool remove_written = false;
};

struct RawWriteResult {
    unsigned written = 0;
    uint64_t bytes = 0;
    // From the first file complete to the last: (files - 1) files over that time, the same
    // window the tool's figure is taken over.
    double mb_per_s = 0;
    double seconds = 0;                      // from the first write to the last file complete
    std::vector<Clock::time_point> done_at;  // each file complete, in order
    std::string problem;
};

RawWriteResult measure_raw_writes(const std::string& folder, const RawWriteOptions& options);

}  // namespace lunvex::bench

// The tool benchmark's sections (bench/tool/tool_bench.cpp): each runs its contenders in turns,
// prints their figures and ratios and says whether the target holds; each returns the number
// of failed targets or failed turns.
#pragma once

#include <string>

#include "bench_netns.hpp"

namespace lunvex::bench {

struct Plan {
    unsigned rounds = 3, disk_rounds = 2;
    unsigned tmpfs_frames = 1000, disk_frames = 100, lever_frames = 100, two_frames = 200;
    std::string only;  // tmpfs, levers, disk, two or files
    std::string disk = "/var/tmp";
    // The library pins its pixel threads to processor 2: the tool's other threads and the
    // raw writers beside it, each simulator (its sender, its two renderers and the veth's
    // receive work, which runs on the sending processor) on two of its own.
    std::string tool_cpus = "3-5";
    // Two cameras give the tool twice the copies and writes: on three processors a turn now
    // and then skipped a few frames of 2000, on six none (raw into tmpfs).
    std::string two_tool_cpus = "3,5,8-11";
    std::string sim_cpus[2] = {"6-7", "0-1"};
    std::string bench_cpus = "8-14";  // this process: its reaper, its sampling
    std::string tool, camsim;         // programs
    bool runs(const char* section) const { return only.empty() || only == section; }
};

// SIGINT and SIGTERM end the benchmark early and cleanly (see tool_turns.cpp).
void stop_on_signals();

int run_tmpfs(const Plan& plan, const CameraLinks& links, double full_rate);
int run_levers(const Plan& plan, const CameraLinks& links, double full_rate);
int run_disk(const Plan& plan, const CameraLinks& links, double full_rate);
int run_two(const Plan& plan, const CameraLinks& links, double full_rate);
// The writer's CPU per frame from the ring to files (raw, FITS, Rice; written from the ring
// and copied first) against its floor in the same run: the library's receive plus raw writes
// of the same bytes, plus one memcpy of the frame for FITS.
int run_files(const Plan& plan, const CameraLinks& links, double full_rate);

}  // namespace lunvex::bench

// What `lunvex capture --mode fast` delivers to files, each figure against a baseline measured
// in the same run, in turns (paired_turns.hpp), every turn on fresh simulators and a fresh,
// emptied folder:
//   tmpfs  into a tmpfs the benchmark mounts: the tool against raw writes of the same total
//          (a reaper removes each file once it has its final name, so the tmpfs needs room
//          for the frames in flight only)
//   disk   into a folder on a disk (--disk, /var/tmp by default): the tool against raw writes
//          of the same total, buffered, O_DIRECT, and buffered beside a capture into tmpfs;
//          the file system synced between turns
//   levers the tool's options into tmpfs: writers, queue depth, FITS (plain and Rice) and TIFF
//          against raw
//   two    two simulators on two veth links at 10 Gbit/s each, one capture of both against a
//          capture of one, the pixel thread's CPU per frame compared
// The simulators and the tool run in network namespaces of the benchmark's own; run as root.
//
//   build/bench/tool_bench [--quick] [--only SECTION] [--rounds N] [--disk-rounds N]
//                          [--frames N] [--disk-frames N] [--lever-frames N] [--two-frames N]
//                          [--disk DIR]
//                          [--tool-cpus LIST] [--two-tool-cpus LIST] [--sim-cpus LIST]
//                          [--sim2-cpus LIST]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LunvexClient.h"
#include "bench_netns.hpp"
#include "child_process.hpp"
#include "paired_turns.hpp"
#include "raw_writes.hpp"
#include "scratch_folder.hpp"
#include "sender_rate.hpp"
#include "tool_turns.hpp"

namespace {

using namespace lunvex::bench;

Plan plan_from(int argc, char** argv) {
    Plan plan;
    auto number = [&](int& i) {
        return i + 1 < argc ? static_cast<unsigned>(std::max(1, std::atoi(argv[++i]))) : 1u;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool more = i + 1 < argc;
        if (word == "--quick") {
            plan.rounds = plan.disk_rounds = 2;
            plan.tmpfs_frames = 30;
            plan.disk_frames = plan.lever_frames = plan.two_frames = 20;
        } else if (word == "--rounds") {
            plan.rounds = number(i);
        } else if (word == "--disk-rounds") {
            plan.disk_rounds = number(i);
        } else if (word == "--frames") {
            plan.tmpfs_frames = number(i);
        } else if (word == "--disk-frames") {
            plan.disk_frames = number(i);
        } else if (word == "--lever-frames") {
            plan.lever_frames = number(i);
        } else if (word == "--two-frames") {
            plan.two_frames = number(i);
        } else if (word == "--only" && more) {
            plan.only = argv[++i];
        } else if (word == "--disk" && more) {
            plan.disk = argv[++i];
        } else if (word == "--tool-cpus" && more) {
            plan.tool_cpus = argv[++i];
        } else if (word == "--two-tool-cpus" && more) {
            plan.two_tool_cpus = argv[++i];
        } else if (word == "--sim-cpus" && more) {
            plan.sim_cpus[0] = argv[++i];
        } else if (word == "--sim2-cpus" && more) {
            plan.sim_cpus[1] = argv[++i];
        } else {
            std::fprintf(stderr,
                         "tool_bench: unknown option %s (see the head of "
                         "bench/tool/tool_bench.cpp)\n",
                         argv[i]);
            std::exit(2);
        }
    }
    return plan;
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan = plan_from(argc, argv);
    plan.tool = LUNVEX_TOOL_PROGRAM;
    plan.camsim = LUNVEX_CAMSIM_PROGRAM;
    if (::geteuid() != 0) {
        std::fprintf(stderr, "tool_bench: run as root (namespaces, a tmpfs mount)\n");
        return 77;
    }
    stop_on_signals();
    CameraLinks links(2);
    if (!links.ok()) {
        std::fprintf(stderr, "tool_bench: %s\n", links.problem().c_str());
        return 1;
    }
    char data_home[] = "/tmp/lunvex-toolbench-home-XXXXXX";
    if (::mkdtemp(data_home) == nullptr) return 1;
    ::setenv("XDG_DATA_HOME", data_home, 1);
    // This process (and the reaper it starts) keeps off the tool's and the simulators'
    // processors where it can.
    if (!plan.bench_cpus.empty()) pin_current_thread_to(plan.bench_cpus);
    const double full_rate = 10e9 / frame_wire_bits();
    std::printf(
        "lunvex capture --mode fast from lunvex-camsim at 10 Gbit/s on a veth link (full rate "
        "%.2f frames/s, %.0f MB/s of frames); tool on processors %s (its pixel threads ask for "
        "processor 2), simulators on %s and %s; contenders in turns, rotating, each turn on "
        "fresh simulators and an emptied folder\n",
        full_rate, full_rate * LUNVEX_FRAME_BYTES / 1e6, plan.tool_cpus.c_str(),
        plan.sim_cpus[0].c_str(), plan.sim_cpus[1].c_str());
    int failures = 0;
    if (plan.runs("tmpfs")) failures += run_tmpfs(plan, links, full_rate);
    if (plan.runs("levers")) failures += run_levers(plan, links, full_rate);
    if (plan.runs("disk")) failures += run_disk(plan, links, full_rate);
    if (plan.runs("two")) failures += run_two(plan, links, full_rate);
    if (plan.runs("files")) failures += run_files(plan, links, full_rate);
    ::rmdir((std::string(data_home) + "/Lunvex").c_str());
    run_program({"/bin/rm", "-rf", data_home});
    return failures == 0 ? 0 : 1;
}

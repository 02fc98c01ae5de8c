// One run of `lunvex capture --mode fast` as a user starts it, a process of its own: the
// summary of every camera, the rate at which files reached the folder, and the CPU of the
// tool's threads per frame (the library's pixel threads, the copy out of the ring, the
// writers), sampled from /proc while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench_probe.hpp"

namespace lunvex::bench {

struct ToolOptions {
    std::string program;  // the lunvex executable
    std::vector<std::string> cameras;
    std::string host_ip;  // one camera: the host address; empty: the route's
    unsigned frames = 100;
    std::string format = "raw";
    std::string compress = "none";
    unsigned queue = 8, writers = 2;
    std::string copy = "auto";  // --copy: frames from the ring, or copied first
    std::string out;
    std::string netns;  // where the tool runs
    std::string cpus;   // its processors (the pixel threads then ask for their own)
    const std::atomic<bool>* stop = nullptr;  // when set, the capture is ended as by Ctrl-C
    // Called once every camera's summary is in, i.e. once the last file is written, while the
    // tool goes on to disconnect.
    std::function<void()> after_last_file;
};

struct CameraCounts {
    std::string camera;
    uint64_t sent = 0, written = 0, broken = 0, skipped = 0, skipped_disk = 0, skipped_copy = 0;
    double seconds = 0;        // the tool's own capture time
    double written_per_s = 0;  // (written - 1) over the first to the last file written
};

struct ToolResult {
    int exit_code = -1;
    std::vector<CameraCounts> cameras;
    uint64_t frames_written = 0;  // all cameras
    // Frame bytes written per second, all cameras, from the first file written to the last.
    double mb_per_s = 0;
    std::vector<Clock::time_point> written_at;  // each file written, any camera, in order
    // Per frame the camera sent: each pixel thread's CPU (in the order of their thread ids:
    // which serves which camera is not told) and the copy's and writers' in all.
    std::vector<double> pixel_ms;
    double copy_ms = 0, write_ms = 0;
    std::string problem;
    bool accounted() const;  // every frame sent is written, broken or skipped
};

ToolResult run_tool(const ToolOptions& options);

// A field of one line of JSON the tool printed: a number, or a string's text.
double json_number(const std::string& line, const std::string& key);
std::string json_string(const std::string& line, const std::string& key);

}  // namespace lunvex::bench

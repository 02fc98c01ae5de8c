/*
 * Starts the capture tool as a child process and turns its JSON lines, its exit code and the CPU
 * time of its threads into one ToolResult. A single loop reads the lines, samples the threads,
 * passes on a stop request and keeps the time limit. Lines for written files give the time stamps
 * behind the rates, and summary lines give the frame counts. The per-frame figures are worked out
 * after the child has ended, from the samples taken while it ran.
 */
#include "tool_run.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>

#include "LunvexClient.h"
#include "bench_probe.hpp"
#include "child_process.hpp"

namespace lunvex::bench {
namespace {

// Both the spacing of CPU samples and the longest wait for a line, so a silent tool does not hold
// up sampling or the check for a stop.
constexpr auto kSampleEvery = std::chrono::milliseconds(20);
constexpr auto kRunLimit = std::chrono::minutes(20);

// The last CPU figure of each thread of interest; a thread that has ended keeps its last.
class ThreadCpu {
public:
    explicit ThreadCpu(pid_t pid) : pid_(pid) {}
    void sample() {
        for (const char* name : {"lunvex-pixels", "lunvex-copy", "lunvex-write"}) {
            for (const pid_t tid : threads_named(pid_, name)) {
                const uint64_t ns = task_cpu_ns(pid_, tid);
                // Keeps the highest reading per thread, so a later, lower one cannot take back CPU
                // time already seen.
                auto& seen = last_[name][tid];
                seen = std::max(seen, ns);
            }
        }
    }
    // In order of thread id, since the inner map is sorted by it; a name that no sample found
    // gives an empty list.
    std::vector<double> each_ms(const char* name) {
        std::vector<double> ms;
        for (const auto& [tid, ns] : last_[name]) ms.push_back(static_cast<double>(ns) / 1e6);
        return ms;
    }
    double total_ms(const char* name) {
        double sum = 0;
        for (const double ms : each_ms(name)) sum += ms;
        return sum;
    }

private:
    pid_t pid_;
    std::map<std::string, std::map<pid_t, uint64_t>> last_;
};

// A key absent from the line counts as 0, because json_number returns 0 for it.
CameraCounts counts_of(const std::string& line) {
    CameraCounts c;
    c.camera = json_string(line, "camera");
    c.sent = static_cast<uint64_t>(json_number(line, "sent"));
    c.written = static_cast<uint64_t>(json_number(line, "written"));
    c.broken = static_cast<uint64_t>(json_number(line, "broken"));
    c.skipped = static_cast<uint64_t>(json_number(line, "skipped"));
    c.skipped_disk = static_cast<uint64_t>(json_number(line, "skipped_disk"));
    c.skipped_copy = static_cast<uint64_t>(json_number(line, "skipped_copy"));
    c.seconds = json_number(line, "seconds");
    return c;
}

std::vector<std::string> tool_argv(const ToolOptions& o) {
    std::vector<std::string> argv{o.program, "capture"};
    argv.insert(argv.end(), o.cameras.begin(), o.cameras.end());
    if (!o.host_ip.empty()) argv.insert(argv.end(), {"--host-ip", o.host_ip});
    // The exposure below the frame's time on the link: frames come as fast as it carries them.
    argv.insert(argv.end(), {"--mode",     "fast",
                             "--exposure", "0.001",
                             "--frames",   std::to_string(o.frames),
                             "--format",   o.format,
                             "--out",      o.out,
                             "--name",     "f{camera}_{n}",
                             "--queue",    std::to_string(o.queue),
                             "--writers",  std::to_string(o.writers),
                             "--compress", o.compress,
                             "--copy",     o.copy,
                             "--json"});
    return argv;
}

}  // namespace

bool ToolResult::accounted() const {
    // all_of is true for an empty list, so a run without a summary would otherwise pass as
    // accounted.
    if (cameras.empty()) return false;
    return std::all_of(cameras.begin(), cameras.end(), [](const CameraCounts& c) {
        return c.sent == c.written + c.broken + c.skipped &&
               c.skipped == c.skipped_disk + c.skipped_copy;
    });
}

double json_number(const std::string& line, const std::string& key) {
    // The quotes and colon are part of the search, so "skipped" does not match "skipped_disk".
    const size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return 0;
    // The 3 covers the two quotes and the colon: in {"sent":12} the key is found at 1, and 1 + 4 +
    // 3 = 8 is where the 12 begins.
    return std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

std::string json_string(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return {};
    // Expects a string value without escaped quotes: the text runs from the next quote to the one
    // after it.
    const size_t open = line.find('"', at + key.size() + 3);
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) return {};
    return line.substr(open + 1, close - open - 1);
}

ToolResult run_tool(const ToolOptions& options) {
    ToolResult result;
    ChildProcess tool;
    if (!tool.start({tool_argv(options), options.netns, options.cpus}, result.problem))
        return result;
    ThreadCpu cpu(tool.pid());
    std::vector<Clock::time_point>& all_written = result.written_at;
    std::map<std::string, std::vector<Clock::time_point>> written;
    const auto deadline = Clock::now() + kRunLimit;
    auto next_sample = Clock::now();
    for (;;) {
        if (Clock::now() >= next_sample) {
            cpu.sample();
            next_sample = Clock::now() + kSampleEvery;
        }
        // The loop goes on after the signal, so summaries printed while the tool winds down are
        // still collected.
        if (options.stop != nullptr && options.stop->load()) tool.signal(SIGINT);
        const auto line = tool.next_line(kSampleEvery);
        if (!line) {
            // No line means either a wait that ran out or the end of the output; only the latter
            // is the normal way out.
            if (tool.output_ended()) break;
            if (Clock::now() >= deadline) {
                result.problem = "the capture took longer than its limit";
                break;
            }
            continue;
        }
        if (json_string(*line, "event") == "summary") {
            // The summary comes before the disconnect: the pixel threads are still there.
            cpu.sample();
            result.cameras.push_back(counts_of(*line));
            // Runs on this thread, so no further line is read until the callback returns.
            if (result.cameras.size() == options.cameras.size() && options.after_last_file)
                options.after_last_file();
        } else if (json_string(*line, "status") == "written") {
            // The moment the line is read here stands for the moment the file was written.
            const auto now = Clock::now();
            all_written.push_back(now);
            written[json_string(*line, "camera")].push_back(now);
        }
    }
    const auto code = tool.wait_exit(std::chrono::seconds(60));
    // A tool that has not exited within the 60 seconds is stopped, and stop() supplies the exit
    // code.
    result.exit_code = code ? *code : tool.stop();
    uint64_t sent = 0;
    for (CameraCounts& c : result.cameras) {
        c.written_per_s = rate_from_first(written[c.camera], 1.0);
        sent += c.sent;
        result.frames_written += c.written;
    }
    result.mb_per_s = rate_from_first(all_written, LUNVEX_FRAME_BYTES / 1e6);
    if (sent > 0) {
        const double frames = static_cast<double>(sent);
        // A pixel thread is set against one camera's mean share of the frames, copy and writers
        // against all of them. With two cameras of 100 frames each, 500 ms in one pixel thread is
        // 5 ms a frame, but 500 ms in the writers is 2.5.
        const double per_camera = frames / static_cast<double>(result.cameras.size());
        for (const double ms : cpu.each_ms("lunvex-pixels"))
            result.pixel_ms.push_back(ms / per_camera);
        result.copy_ms = cpu.total_ms("lunvex-copy") / frames;
        result.write_ms = cpu.total_ms("lunvex-write") / frames;
    }
    // An earlier problem, such as the time limit, is kept rather than overwritten.
    if (result.cameras.empty() && result.problem.empty())
        result.problem =
            "lunvex ended with status " + std::to_string(result.exit_code) + " and no summary";
    return result;
}

}  // namespace lunvex::bench

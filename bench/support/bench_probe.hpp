// What the stream benchmark reads off the system: CPU time of one thread or of a finished
// child, the kernel's drop count of one socket, processor pinning, and the median and spread
// of repeated measurements.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lunvex::bench {

using Clock = std::chrono::steady_clock;

constexpr int kReceiverProcessor = 2;  // where the library pins its pixel thread
constexpr int kSenderProcessor = 4;
// The simulator renders each frame on two threads of its own beside the sender: they are kept
// off the measured processors (a thread inherits the processors of the one that started it).
constexpr int kRenderProcessors[] = {8, 10};
constexpr int kApplicationProcessor = 6;  // the thread that waits for frames

double seconds_since(Clock::time_point start);
// Items per second, times `per_item`, of items done at `times` (in order): those after the
// first over the time from the first to `end`, or to the last where `end` is not given.
double rate_from_first(const std::vector<Clock::time_point>& times, double per_item,
                       std::optional<Clock::time_point> end = std::nullopt);

// CPU time a thread of this process has run, in nanoseconds.
uint64_t thread_cpu_ns(pid_t tid);
// ... of a thread of process `pid` (0: this one); 0 once the thread has ended.
uint64_t task_cpu_ns(pid_t pid, pid_t tid);
// The task id of this process's thread called `name`, if any.
std::optional<pid_t> find_thread(const std::string& name);
// Every thread of process `pid` (0: this one) called `name`, in the order of their ids.
std::vector<pid_t> threads_named(pid_t pid, const std::string& name);
// Restricts one thread (0: the calling one) to `processor`; false when refused.
bool pin_thread(pid_t tid, int processor);
// Pins the simulator's frame rendering threads to kRenderProcessors.
void pin_renderers();
// Datagrams (coalesced runs count once) the kernel dropped on the UDP socket bound to
// `host`:2138.
uint64_t socket_drops(const std::string& host);

struct Summary {
    double median = 0, low = 0, high = 0;
};
Summary summarise(std::vector<double> values);

// A latency's distribution: the nearest-rank median and 99th percentile, and the maximum.
struct Distribution {
    double median = 0, p99 = 0, max = 0;
    size_t count = 0;
};
Distribution distribution(std::vector<double> values);

}  // namespace lunvex::bench

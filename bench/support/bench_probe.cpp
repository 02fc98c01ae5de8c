/*
 * Reads thread times, thread names and socket drops from /proc, and reduces lists of measurements
 * to rates, medians and percentiles. A name lookup yields the task ids that the CPU time and
 * pinning functions take. The CPU and drop counters are running totals, so a caller subtracts two
 * readings. An entry that cannot be opened gives 0 or an empty list, not an error.
 */
#include "bench_probe.hpp"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/udp_socket.hpp"
#include "protocol/pixel_format.hpp"

namespace lunvex::bench {
namespace {

std::string process_folder(pid_t pid) {
    return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}

}  // namespace

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double rate_from_first(const std::vector<Clock::time_point>& times, double per_item,
                       std::optional<Clock::time_point> end) {
    if (times.size() < 2) return 0;
    // The first item only opens the window: 5 times spread over 2 s with per_item 1 give (5 - 1) /
    // 2 = 2 per second.
    const double window =
        std::chrono::duration<double>(end.value_or(times.back()) - times.front()).count();
    return window > 0 ? static_cast<double>(times.size() - 1) * per_item / window : 0;
}

// schedstat is exact; stat counts in clock ticks and serves where schedstat is missing.
uint64_t thread_cpu_ns(pid_t tid) {
    return task_cpu_ns(0, tid);
}

uint64_t task_cpu_ns(pid_t pid, pid_t tid) {
    const std::string task = process_folder(pid) + "/task/" + std::to_string(tid);
    std::ifstream schedstat(task + "/schedstat");
    uint64_t ns = 0;
    if (schedstat >> ns) return ns;
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread's name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last one.
    if (line.rfind(')') == std::string::npos) return 0;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    uint64_t user = 0, system = 0;
    fields >> user >> system;
    // At 100 ticks per second, 250 ticks become 2,500,000,000 ns.
    return (user + system) * 1000000000ull / static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
}

std::optional<pid_t> find_thread(const std::string& name) {
    const std::vector<pid_t> found = threads_named(0, name);
    if (found.empty()) return std::nullopt;
    // Where several threads share the name, the highest id wins.
    return found.back();
}

std::vector<pid_t> threads_named(pid_t pid, const std::string& name) {
    const std::string tasks = process_folder(pid) + "/task/";
    std::vector<pid_t> found;
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return found;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(tasks + entry->d_name + "/comm");
        std::string text;
        // The kernel keeps at most 15 characters of a thread's name, so a longer `name` matches
        // nothing.
        if (std::getline(comm, text) && text == name) found.push_back(std::stoi(entry->d_name));
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

void pin_renderers() {
    int index = 0;
    for (const int processor : kRenderProcessors) {
        // The number in the name follows the array: render0 goes to processor 8, render1 to 10. A
        // thread that is not there is passed over.
        const auto thread = find_thread("camsim-render" + std::to_string(index++));
        if (thread) pin_thread(*thread, processor);
    }
}

bool pin_thread(pid_t tid, int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<unsigned>(processor), &set);
    return sched_setaffinity(tid, sizeof set, &set) == 0;
}

// The last column of /proc/net/udp, so that other sockets on the machine do not count.
uint64_t socket_drops(const std::string& host) {
    const auto address = platform::ipv4_endpoint(host.c_str(), protocol::kPixelHostPort);
    if (!address) return 0;
    char local[32];
    std::snprintf(local, sizeof local, "%08X:%04X", address->sin_addr.s_addr,
                  static_cast<unsigned>(protocol::kPixelHostPort));
    std::ifstream table("/proc/net/udp");
    std::string line;
    while (std::getline(table, line)) {
        if (line.find(local) == std::string::npos) continue;
        std::istringstream fields(line);
        std::string field, last;
        while (fields >> field) last = field;
        return std::stoull(last);
    }
    return 0;
}

Summary summarise(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    // An even count takes the upper of the two middle values: 1, 2, 3, 4 give 3.
    return {values[values.size() / 2], values.front(), values.back()};
}

Distribution distribution(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const auto rank = [&](double share) {
        // Ranks count from 1: of 50 values, 0.99 gives 49.5, rounded up to rank 50, index 49. The
        // floor of 1 keeps the index from wrapping below zero.
        const auto at = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
        return values[std::max<size_t>(at, 1) - 1];
    };
    return {rank(0.5), rank(0.99), values.back(), values.size()};
}

}  // namespace lunvex::bench

// The decisions of the host check, apart from where their figures come from: each takes the
// text or the numbers read from sysfs, /proc or the cgroup files and returns the check with
// its verdict and the command that fixes it, so that every outcome can be tried with literal
// figures, including those no test machine can be made to show.
#pragma once

#include <string>
#include <vector>

namespace lunvex::tool {

enum class Verdict { Pass, Warn, Fail };

struct Check {
    std::string name;
    Verdict verdict = Verdict::Pass;
    std::string detail;
    std::string fix;  // a command, or empty
};

// An address for the host in the /24 of `camera_ip`, for a fix to name: .3 as the factory
// set-up has it, or .4 where the camera itself is .3.
std::string host_address_beside(const std::string& camera_ip);

// Whether a processor list as the kernel writes it ("0-3,8,10-11") holds `cpu`.
bool cpu_list_has(const std::string& list, int cpu);

// `speed_text` as read from /sys/class/net/ADAPTER/speed (empty when the read failed, which
// the kernel does for an adapter without carrier). A loopback adapter has no link to check.
Check link_speed_check(const std::string& adapter, const std::string& speed_text,
                       bool loopback = false);

// `gro` as the ethtool ioctl reports it: 1 on, 0 off, -1 unknown. The library asks the socket
// for UDP GRO, which takes the adapter's GRO to coalesce a run of datagrams into one receive.
Check gro_check(const std::string& adapter, int gro, bool loopback);

// The adapter's interrupts, each with its smp_affinity_list, and the processors online. The
// pixel thread is pinned to processor 2, so interrupts there take its time.
struct Interrupt {
    std::string number;
    std::string processors;
};
Check interrupts_check(const std::string& adapter, const std::vector<Interrupt>& interrupts,
                       const std::string& online);
Check mtu_check(const std::string& adapter, const std::string& mtu_text);

// `rmem_max` in bytes, negative when it cannot be read here; `net_admin` whether the process
// holds CAP_NET_ADMIN, with which the library passes rmem_max.
Check receive_buffer_check(long long rmem_max, bool net_admin);

// The processors online (/sys/devices/system/cpu/online), those this process may run on
// (Cpus_allowed_list), and those of its cpuset cgroup (empty when there is none to read).
Check processor_check(const std::string& online, const std::string& allowed,
                      const std::string& cpuset);

struct MemoryFigures {
    long long available_kib = -1;  // MemAvailable, negative when unknown
    long long huge_pages_free = 0;
    long long cgroup_room = -1;  // bytes the memory cgroup still grants, negative: no limit
};
Check memory_check(const MemoryFigures& figures, unsigned cameras);

}  // namespace lunvex::tool

#include "host_checks.hpp"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "camera_target.hpp"

namespace lunvex::tool {
namespace {

constexpr int kNetAdmin = 12;

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

long long number_in(const std::string& path, long long missing) {
    const std::string text = first_line(path);
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? missing : value;
}

// A line "Key:\tvalue" of /proc/self/status, the value's text.
std::string status_field(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            const size_t value = line.find_first_not_of(" \t", key.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

bool has_capability(int bit) {
    const unsigned long long mask = std::strtoull(status_field("CapEff").c_str(), nullptr, 16);
    return ((mask >> bit) & 1) != 0;
}

// The folder of this process's cgroup for `controller`, under the usual mount point: the
// controller's own hierarchy (cgroup v1) or the unified one (v2). Empty when neither is
// mounted where it is read (as inside `ip netns exec`, which mounts a fresh /sys).
std::string cgroup_folder(const std::string& controller, const std::string& v1_file) {
    std::ifstream in("/proc/self/cgroup");
    std::string unified;
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        // Appended piece by piece: GCC 12 at -O3 takes "," + substr() for an overlapping copy.
        std::string controllers(",");
        controllers.append(line, first + 1, second - first - 1).append(",");
        const std::string path = line.substr(second + 1);
        if (controllers.find("," + controller + ",") != std::string::npos) {
            const std::string folder = "/sys/fs/cgroup/" + controller + path;
            if (::access((folder + "/" + v1_file).c_str(), R_OK) == 0) return folder;
        }
        if (controllers == ",," && unified.empty()) unified = "/sys/fs/cgroup" + path;
    }
    return unified;
}

// The bytes the memory cgroup still grants beyond what is held in it, not counting file pages
// it can drop; negative without a limit.
long long cgroup_memory_room() {
    std::string folder = cgroup_folder("memory", "memory.limit_in_bytes");
    if (folder.empty()) return -1;
    const bool v1 = ::access((folder + "/memory.limit_in_bytes").c_str(), R_OK) == 0;
    const std::string limit_text =
        first_line(folder + (v1 ? "/memory.limit_in_bytes" : "/memory.max"));
    char* end = nullptr;
    const long long limit = std::strtoll(limit_text.c_str(), &end, 10);
    // cgroup v1 writes "no limit" as the largest page-aligned number, v2 as "max".
    if (end == limit_text.c_str() || limit >= (1LL << 62)) return -1;
    const long long used =
        number_in(folder + (v1 ? "/memory.usage_in_bytes" : "/memory.current"), 0);
    long long droppable = 0;
    std::ifstream stat(folder + "/memory.stat");
    const std::string key = v1 ? "total_inactive_file " : "inactive_file ";
    for (std::string line; std::getline(stat, line);) {
        if (line.rfind(key, 0) == 0)
            droppable = std::strtoll(line.c_str() + key.size(), nullptr, 10);
    }
    return std::max(0LL, limit - used + droppable);
}

std::string cgroup_cpuset() {
    const std::string folder = cgroup_folder("cpuset", "cpuset.effective_cpus");
    if (folder.empty()) return "";
    const std::string v1 = first_line(folder + "/cpuset.effective_cpus");
    return v1.empty() ? first_line(folder + "/cpuset.cpus.effective") : v1;
}

long long meminfo_kib(const std::string& key) {
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0)
            return std::strtoll(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return -1;
}

// The adapter's GRO setting through the ethtool ioctl: 1 on, 0 off, -1 unknown.
int gro_of(const std::string& adapter) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ethtool_value value{};
    value.cmd = ETHTOOL_GGRO;
    ifreq request{};
    std::strncpy(request.ifr_name, adapter.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&value);
    const int result = ::ioctl(fd, SIOCETHTOOL, &request);
    ::close(fd);
    return result == 0 ? static_cast<int>(value.data != 0) : -1;
}

// Whether `camera_ip` lies in the subnet of one of the adapter's IPv4 addresses; the first
// address and prefix in `address` either way.
bool same_subnet(const std::string& adapter, const std::string& camera_ip,
                 const std::vector<LocalAddress>& local, std::string& address) {
    bool found = false;
    for (const LocalAddress& own : local) {
        if (own.adapter != adapter) continue;
        if (address.empty()) address = own.address + "/" + std::to_string(own.prefix);
        if (same_network(own.address, camera_ip, own.prefix)) found = true;
    }
    return found;
}

// The interrupts named after the adapter, with the processors each may land on.
std::vector<Interrupt> interrupts_of(const std::string& adapter) {
    std::ifstream in("/proc/interrupts");
    std::vector<Interrupt> found;
    for (std::string line; std::getline(in, line);) {
        if (line.find(adapter) == std::string::npos) continue;
        const std::string irq = line.substr(0, line.find(':'));
        const size_t first = irq.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::string number = irq.substr(first);
        found.push_back({number, first_line("/proc/irq/" + number + "/smp_affinity_list")});
    }
    return found;
}

bool is_loopback(const std::string& adapter, const std::vector<LocalAddress>& local) {
    for (const LocalAddress& entry : local) {
        if (entry.adapter == adapter && entry.loopback) return true;
    }
    return false;
}

Check setup_folder_check() {
    std::string folder = setup_folder();
    // The folder may not exist yet: the library makes it inside the nearest that does.
    // Shortened in place (GCC 12 at -O3 reads the assignments of substr() and "/" as an
    // overlapping copy); a name without a slash ends the walk instead of repeating it.
    std::string existing = folder;
    while (!existing.empty() && ::access(existing.c_str(), F_OK) != 0) {
        const size_t slash = existing.find_last_of('/');
        existing.resize(slash == std::string::npos ? 0 : slash);
    }
    if (existing.empty()) existing.push_back('/');
    if (::access(existing.c_str(), W_OK) == 0)
        return {"setup folder", Verdict::Pass, folder + " is writable", ""};
    return {"setup folder", Verdict::Fail,
            existing + " cannot be written, so " + folder + " cannot be kept",
            "chmod u+w " + existing};
}

}  // namespace

std::vector<Check> host_checks(const std::string& camera_ip, const std::string& host_ip,
                               const std::string& expected_host, unsigned cameras) {
    std::vector<Check> checks;
    const std::vector<LocalAddress> local = local_addresses();
    const std::string adapter = host_ip.empty() ? "" : adapter_receiving(host_ip, local);
    // The address a fix names: the one the camera sends to, when known.
    const std::string wanted =
        expected_host.empty() ? host_address_beside(camera_ip) : expected_host;
    if (adapter.empty()) {
        checks.push_back(
            {"adapter", Verdict::Fail,
             host_ip.empty() ? "no adapter reaches " + camera_ip : "no adapter holds " + host_ip,
             address_fix(camera_ip, host_ip.empty() ? wanted : host_ip,
                         host_address_towards(camera_ip), local)});
    } else {
        const bool loopback = is_loopback(adapter, local);
        checks.push_back(
            {"adapter", Verdict::Pass, adapter + " (" + host_ip + ") reaches " + camera_ip, ""});
        const std::string sys = "/sys/class/net/" + adapter + "/";
        checks.push_back(link_speed_check(adapter, first_line(sys + "speed"), loopback));
        checks.push_back(mtu_check(adapter, first_line(sys + "mtu")));
        checks.push_back(gro_check(adapter, loopback ? -1 : gro_of(adapter), loopback));
        const long long all = number_in("/proc/sys/net/ipv4/conf/all/rp_filter", 0);
        const long long own = number_in("/proc/sys/net/ipv4/conf/" + adapter + "/rp_filter", 0);
        const long long strict = std::max(all, own);
        // Strict filtering drops the camera's datagrams when its reply route is another adapter.
        const bool routed_here =
            adapter_receiving(host_address_towards(camera_ip), local) == adapter;
        if (strict == 1 && !routed_here) {
            checks.push_back(
                {"reverse-path filter", Verdict::Fail,
                 "strict on " + adapter + ", and " + camera_ip + " is routed elsewhere",
                 "sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf." + adapter +
                     ".rp_filter=2"});
        } else {
            checks.push_back(
                {"reverse-path filter", Verdict::Pass,
                 strict == 0 ? "off" : (strict == 1 ? "strict, route matches" : "loose"), ""});
        }
        std::string address;
        if (same_subnet(adapter, camera_ip, local, address)) {
            checks.push_back({"subnet", Verdict::Pass, address + " holds " + camera_ip, ""});
        } else {
            checks.push_back({"subnet", Verdict::Fail,
                              adapter + " (" + (address.empty() ? "no IPv4 address" : address) +
                                  ") is not in the subnet of " + camera_ip,
                              "ip addr add " + wanted + "/24 dev " + adapter});
        }
        checks.push_back(interrupts_check(adapter, interrupts_of(adapter),
                                          first_line("/sys/devices/system/cpu/online")));
    }

    checks.push_back(receive_buffer_check(number_in("/proc/sys/net/core/rmem_max", -1),
                                          has_capability(kNetAdmin)));
    checks.push_back(processor_check(first_line("/sys/devices/system/cpu/online"),
                                     status_field("Cpus_allowed_list"), cgroup_cpuset()));
    MemoryFigures memory;
    memory.available_kib = meminfo_kib("MemAvailable");
    memory.huge_pages_free = std::max(0LL, meminfo_kib("HugePages_Free"));
    memory.cgroup_room = cgroup_memory_room();
    checks.push_back(memory_check(memory, cameras));
    checks.push_back(setup_folder_check());
    return checks;
}

}  // namespace lunvex::tool

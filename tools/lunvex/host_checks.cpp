#include "host_checks.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "camera_target.hpp"

namespace lunvex::tool {
namespace {

constexpr long kLeastMtu = 8236;  // an 8208-byte datagram with its IP and UDP headers
constexpr long kLeastSpeedMbps = 10000;
constexpr long long kLibraryBuffer = 1LL << 30;  // what the library asks for
constexpr long long kLeastBuffer = 128LL << 20;  // a frame and some
constexpr long long kRingBytes = 1950LL * 1000 * 1000;
constexpr int kPixelProcessor = 2;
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

bool has_capability(int bit) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("CapEff:", 0) == 0) {
            const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
            return ((mask >> bit) & 1) != 0;
        }
    }
    return false;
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
bool same_subnet(const std::string& adapter, const std::string& camera_ip, std::string& address) {
    in_addr camera{};
    if (::inet_pton(AF_INET, camera_ip.c_str(), &camera) != 1) return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* e = list; e != nullptr; e = e->ifa_next) {
        if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_INET ||
            e->ifa_netmask == nullptr || adapter != e->ifa_name) {
            continue;
        }
        const uint32_t mine = reinterpret_cast<const sockaddr_in*>(e->ifa_addr)->sin_addr.s_addr;
        const uint32_t mask = reinterpret_cast<const sockaddr_in*>(e->ifa_netmask)->sin_addr.s_addr;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(e->ifa_addr)->sin_addr, text,
                    sizeof text);
        if (address.empty()) {
            address = std::string(text) + "/" + std::to_string(__builtin_popcount(mask));
        }
        if ((mine & mask) == (camera.s_addr & mask)) found = true;
    }
    ::freeifaddrs(list);
    return found;
}

// The interrupts named after the adapter, and whether each may land on the pixel processor.
Check interrupts_of(const std::string& adapter) {
    Check c{"adapter interrupts", Verdict::Pass, "", ""};
    std::ifstream in("/proc/interrupts");
    std::vector<std::string> elsewhere;
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(adapter) == std::string::npos) continue;
        const std::string irq = line.substr(0, line.find(':'));
        const std::string number = irq.substr(irq.find_first_not_of(' '));
        ++seen;
        const std::string cpus = first_line("/proc/irq/" + number + "/smp_affinity_list");
        // A list such as "0-3,8": processor 2 is named or inside a range.
        bool reaches = false;
        std::stringstream parts(cpus);
        for (std::string part; std::getline(parts, part, ',');) {
            const int low = std::atoi(part.c_str());
            const size_t dash = part.find('-');
            const int high = dash == std::string::npos ? low : std::atoi(part.c_str() + dash + 1);
            reaches = reaches || (low <= kPixelProcessor && kPixelProcessor <= high);
        }
        if (!reaches) elsewhere.push_back(number);
    }
    if (seen == 0) {
        c.detail = adapter + " has no interrupts of its own";
    } else if (elsewhere.empty()) {
        c.detail = std::to_string(seen) + " interrupts of " + adapter + " may land on processor 2";
    } else {
        c.verdict = Verdict::Warn;
        c.detail = "interrupts of " + adapter + " kept off processor 2";
        for (const std::string& n : elsewhere)
            c.fix += "echo 2 > /proc/irq/" + n + "/smp_affinity_list; ";
        c.fix.resize(c.fix.size() - 2);
    }
    return c;
}

std::string setup_folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != '\0') return std::string(data) + "/Lunvex";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/Lunvex";
}

Check setup_folder_check() {
    std::string folder = setup_folder();
    // The folder may not exist yet: the library makes it inside the nearest that does.
    std::string existing = folder;
    while (!existing.empty() && ::access(existing.c_str(), F_OK) != 0) {
        existing = existing.substr(0, existing.find_last_of('/'));
    }
    if (existing.empty()) existing = "/";
    if (::access(existing.c_str(), W_OK) == 0)
        return {"setup folder", Verdict::Pass, folder + " is writable", ""};
    return {"setup folder", Verdict::Fail,
            existing + " cannot be written, so " + folder + " cannot be kept",
            "chmod u+w " + existing};
}

std::string mib(long long bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

std::vector<Check> host_checks(const std::string& camera_ip, const std::string& host_ip,
                               unsigned cameras) {
    std::vector<Check> checks;
    const std::string adapter = host_ip.empty() ? "" : adapter_of(host_ip);
    const std::string fallback_host = camera_ip.substr(0, camera_ip.find_last_of('.')) + ".3";
    if (adapter.empty()) {
        checks.push_back(
            {"adapter", Verdict::Fail,
             host_ip.empty() ? "no adapter reaches " + camera_ip : "no adapter holds " + host_ip,
             "ip addr add " + fallback_host + "/24 dev ADAPTER"});
    } else {
        checks.push_back(
            {"adapter", Verdict::Pass, adapter + " (" + host_ip + ") reaches " + camera_ip, ""});
        const std::string sys = "/sys/class/net/" + adapter + "/";
        const long long speed = number_in(sys + "speed", -1);
        if (speed < 0) {
            checks.push_back({"link speed", Verdict::Warn, adapter + " does not report its speed",
                              "ethtool " + adapter});
        } else if (speed < kLeastSpeedMbps) {
            checks.push_back(
                {"link speed", Verdict::Fail,
                 adapter + " runs at " + std::to_string(speed) + " Mbit/s, below 10 Gbit/s",
                 "ethtool -s " + adapter + " speed 10000 duplex full autoneg on"});
        } else {
            checks.push_back({"link speed", Verdict::Pass, std::to_string(speed) + " Mbit/s", ""});
        }
        const long long mtu = number_in(sys + "mtu", 0);
        if (mtu < kLeastMtu) {
            checks.push_back({"MTU", Verdict::Fail,
                              adapter + " has MTU " + std::to_string(mtu) +
                                  "; the camera's 8208-byte datagrams need 8236",
                              "ip link set dev " + adapter + " mtu 9000"});
        } else {
            checks.push_back({"MTU", Verdict::Pass, std::to_string(mtu), ""});
        }
        const int gro = gro_of(adapter);
        if (gro == 1) {
            checks.push_back({"GRO", Verdict::Warn,
                              "GRO is on for " + adapter + "; it costs the receiving processor",
                              "ethtool -K " + adapter + " gro off"});
        } else {
            checks.push_back({"GRO", Verdict::Pass, gro == 0 ? "off" : "not reported", ""});
        }
        const long long all = number_in("/proc/sys/net/ipv4/conf/all/rp_filter", 0);
        const long long own = number_in("/proc/sys/net/ipv4/conf/" + adapter + "/rp_filter", 0);
        const long long strict = std::max(all, own);
        // Strict filtering drops the camera's datagrams when its reply route is another adapter.
        const bool routed_here = host_address_towards(camera_ip) == host_ip;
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
        if (same_subnet(adapter, camera_ip, address)) {
            checks.push_back({"subnet", Verdict::Pass, address + " holds " + camera_ip, ""});
        } else {
            checks.push_back({"subnet", Verdict::Fail,
                              adapter + " (" + (address.empty() ? "no IPv4 address" : address) +
                                  ") is not in the subnet of " + camera_ip,
                              "ip addr add " + fallback_host + "/24 dev " + adapter});
        }
        checks.push_back(interrupts_of(adapter));
    }

    const long long rmem_max = number_in("/proc/sys/net/core/rmem_max", 0);
    const bool force = has_capability(kNetAdmin);
    const long long granted = force ? kLibraryBuffer : std::min(rmem_max, kLibraryBuffer);
    if (granted < kLeastBuffer) {
        checks.push_back({"receive buffer", Verdict::Fail,
                          "rmem_max is " + mib(rmem_max) +
                              " and there is no CAP_NET_ADMIN to pass it; "
                              "a frame is 117 MiB",
                          "sysctl -w net.core.rmem_max=" + std::to_string(kLibraryBuffer)});
    } else {
        checks.push_back(
            {"receive buffer", granted < kLibraryBuffer ? Verdict::Warn : Verdict::Pass,
             mib(granted) + (force ? " (CAP_NET_ADMIN passes rmem_max)" : " (rmem_max)"),
             granted < kLibraryBuffer
                 ? "sysctl -w net.core.rmem_max=" + std::to_string(kLibraryBuffer)
                 : ""});
    }

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const bool known = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    if (known && CPU_ISSET(kPixelProcessor, &allowed)) {
        checks.push_back(
            {"processor 2", Verdict::Pass, "the pixel thread may run on processor 2", ""});
    } else {
        checks.push_back(
            {"processor 2", Verdict::Warn,
             "processor 2 is not among this process's processors; the pixel thread runs "
             "elsewhere",
             "taskset -c 0-" + std::to_string(std::max(2L, ::sysconf(_SC_NPROCESSORS_ONLN) - 1)) +
                 " lunvex ..."});
    }

    const long long available = meminfo_kib("MemAvailable") * 1024;
    const long long needed = kRingBytes * cameras;
    const long long huge_free = meminfo_kib("HugePages_Free");
    const std::string huge =
        " (huge pages free: " + std::to_string(huge_free < 0 ? 0 : huge_free) + ")";
    if (available < needed) {
        checks.push_back({"memory", Verdict::Fail,
                          mib(available) + " available, the frame ring needs " + mib(needed) + huge,
                          "close programs holding memory, or add memory"});
    } else {
        checks.push_back(
            {"memory", Verdict::Pass, mib(available) + " available for " + mib(needed) + huge, ""});
    }
    checks.push_back(setup_folder_check());
    return checks;
}

}  // namespace lunvex::tool

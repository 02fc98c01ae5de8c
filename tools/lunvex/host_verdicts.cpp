/*
 * Turns host figures that were already read into checks with a verdict, a detail text and, where
 * there is something to run or do, a fix. The checks share no state and can be called in any
 * order. Text figures pass through one lenient number parser and processor lists through one
 * membership test, so trailing newlines from the kernel do no harm. Figures that cannot be read
 * are handled in each check by its own branch, not by a common rule.
 */
#include "host_verdicts.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace lunvex::tool {
namespace {

constexpr long long kLeastMtu = 8236;  // an 8208-byte datagram with its IP and UDP headers
constexpr long long kLeastSpeedMbps = 10000;
constexpr long long kLibraryBuffer = 1LL << 30;  // what the library asks for
constexpr long long kLeastBuffer = 128LL << 20;  // a frame and some
constexpr long long kRingBytes = 1950LL * 1000 * 1000;
constexpr int kPixelProcessor = 2;

// The number a sysfs or /proc file holds; nothing when the text does not start with one.
bool number_of(const std::string& text, long long& value) {
    // strtoll skips leading blanks and stops at the first character that is not a digit, so
    // "9000\n" gives 9000 and "0-3" gives 0. Without digits `end` stays at `begin`; `value` is
    // then overwritten with 0, so callers have to test the result.
    const char* begin = text.c_str();
    char* end = nullptr;
    value = std::strtoll(begin, &end, 10);
    return end != begin;
}

// The shift rounds down: 212992 bytes read as 208 KiB. From 1 MiB upwards the text is in whole
// MiB.
std::string size_text(long long bytes) {
    if (bytes >= (1LL << 20)) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes >> 10) + " KiB";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::string host_address_beside(const std::string& camera_ip) {
    const std::string network = camera_ip.substr(0, camera_ip.find_last_of('.'));
    return network + (camera_ip == network + ".3" ? ".4" : ".3");
}

// A single number is treated as a range of one. For "0-3,8", the part "0-3" gives low 0 and high
// 3, and "8" gives 8 for both. Parts that do not parse are skipped, and an empty list holds no
// processor.
bool cpu_list_has(const std::string& list, int cpu) {
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        long long low = 0;
        if (!number_of(part, low)) continue;
        const size_t dash = part.find('-');
        long long high = low;
        if (dash != std::string::npos && !number_of(part.substr(dash + 1), high)) continue;
        if (low <= cpu && cpu <= high) return true;
    }
    return false;
}

Check link_speed_check(const std::string& adapter, const std::string& speed_text, bool loopback) {
    if (loopback) return {"link speed", Verdict::Pass, adapter + " is loopback, no link", ""};
    long long speed = -1;
    // The sign is tested as well as the parse, because the file can hold -1 for an unknown speed,
    // which parses as a number.
    if (!number_of(speed_text, speed) || speed < 0) {
        // Nothing to set: the kernel reports no speed for an adapter without carrier.
        return {"link speed", Verdict::Warn,
                adapter + " does not report its speed (no carrier?); ethtool " + adapter +
                    " shows what it negotiated",
                ""};
    }
    if (speed < kLeastSpeedMbps) {
        return {"link speed", Verdict::Fail,
                adapter + " runs at " + std::to_string(speed) + " Mbit/s, below 10 Gbit/s",
                "ethtool -s " + adapter + " speed 10000 duplex full autoneg on"};
    }
    return {"link speed", Verdict::Pass, std::to_string(speed) + " Mbit/s", ""};
}

Check gro_check(const std::string& adapter, int gro, bool loopback) {
    if (loopback) {
        return {"GRO", Verdict::Pass, adapter + " is loopback: runs arrive as they were sent", ""};
    }
    if (gro == 1)
        return {"GRO", Verdict::Pass, "on: runs of datagrams reach the library whole", ""};
    // An unknown state passes, since warning about it would suggest a command for something that
    // may already be on.
    if (gro < 0) return {"GRO", Verdict::Pass, "not reported", ""};
    return {"GRO", Verdict::Warn,
            "GRO is off for " + adapter +
                ": the library then takes one datagram per receive, which costs the receiving "
                "processor about a third more",
            "ethtool -K " + adapter + " gro on"};
}

Check interrupts_check(const std::string& adapter, const std::vector<Interrupt>& interrupts,
                       const std::string& online) {
    if (interrupts.empty()) {
        return {"adapter interrupts", Verdict::Pass, adapter + " has no interrupts of its own", ""};
    }
    std::vector<std::string> on_two;
    for (const Interrupt& irq : interrupts) {
        // A list that merely includes processor 2 counts, even if the interrupt may also go
        // elsewhere, hence "may land" in the message.
        if (cpu_list_has(irq.processors, kPixelProcessor)) on_two.push_back(irq.number);
    }
    if (on_two.empty()) {
        return {"adapter interrupts", Verdict::Pass,
                std::to_string(interrupts.size()) + " interrupts of " + adapter +
                    " kept off processor 2",
                ""};
    }
    // The other processors online; on a machine whose only processors are 0 to 2 that is
    // "0-1".
    const std::string last = trimmed(online).substr(trimmed(online).find_last_of("-,") + 1);
    const long long highest = std::strtoll(last.c_str(), nullptr, 10);
    const std::string others = highest > 2 ? "0-1,3-" + std::to_string(highest) : "0-1";
    // irqbalance is stopped first because it would otherwise move the interrupts again after the
    // writes. Only those found on processor 2 get an echo.
    std::string fix = "systemctl stop irqbalance";
    for (const std::string& n : on_two)
        fix += "; echo " + others + " > /proc/irq/" + n + "/smp_affinity_list";
    return {"adapter interrupts", Verdict::Warn,
            std::to_string(on_two.size()) + " of " + std::to_string(interrupts.size()) +
                " interrupts of " + adapter +
                " may land on processor 2, where the pixel thread is pinned",
            fix};
}

Check mtu_check(const std::string& adapter, const std::string& mtu_text) {
    long long mtu = 0;
    // `known` keeps the 0 left by a failed parse from being reported as an MTU of 0.
    const bool known = number_of(mtu_text, mtu);
    if (known && mtu >= kLeastMtu) return {"MTU", Verdict::Pass, std::to_string(mtu), ""};
    return {"MTU", Verdict::Fail,
            adapter + (known ? " has MTU " + std::to_string(mtu) : " does not report its MTU") +
                "; the camera's 8208-byte datagrams need 8236",
            "ip link set dev " + adapter + " mtu 9000"};
}

// The capability is tested first because with it the limit does not matter, not even an unreadable
// one. Otherwise below 128 MiB fails, from there to below 1 GiB warns, and 1 GiB or more passes.
Check receive_buffer_check(long long rmem_max, bool net_admin) {
    const std::string raise = "sysctl -w net.core.rmem_max=" + std::to_string(kLibraryBuffer);
    if (net_admin) {
        return {"receive buffer", Verdict::Pass,
                size_text(kLibraryBuffer) + " (CAP_NET_ADMIN passes rmem_max)", ""};
    }
    if (rmem_max < 0) {
        return {"receive buffer", Verdict::Warn,
                "rmem_max cannot be read here and there is no CAP_NET_ADMIN to pass it", raise};
    }
    // Capped at what the library requests, so a larger rmem_max is not shown as the size of the
    // buffer.
    const long long granted = std::min(rmem_max, kLibraryBuffer);
    if (granted < kLeastBuffer) {
        return {"receive buffer", Verdict::Fail,
                "rmem_max is " + size_text(rmem_max) +
                    " and there is no CAP_NET_ADMIN to pass it; a frame is 117 MiB",
                raise};
    }
    if (granted < kLibraryBuffer) {
        return {"receive buffer", Verdict::Warn, size_text(granted) + " (rmem_max)", raise};
    }
    return {"receive buffer", Verdict::Pass, size_text(granted) + " (rmem_max)", ""};
}

// Not being on processor 2 costs the pixel thread its own processor but does not stop the
// stream (the library ignores a refused request), so none of these outcomes blocks line rate.
Check processor_check(const std::string& online, const std::string& allowed,
                      const std::string& cpuset) {
    // The order narrows down the cause: first whether the process may use processor 2 at all, then
    // whether the machine has it online, then whether the cpuset withholds it. What remains is an
    // affinity set on the process, which taskset can widen.
    if (cpu_list_has(allowed, kPixelProcessor)) {
        return {"processor 2", Verdict::Pass, "the pixel thread may run on processor 2", ""};
    }
    if (!cpu_list_has(online, kPixelProcessor)) {
        return {"processor 2", Verdict::Warn,
                "this machine has no processor 2 online (online: " + trimmed(online) +
                    "); the pixel thread runs on whichever processor is free",
                ""};
    }
    // An empty cpuset means there was none to read, so it must not be taken for one that excludes
    // processor 2.
    if (!cpuset.empty() && !cpu_list_has(cpuset, kPixelProcessor)) {
        return {"processor 2", Verdict::Warn,
                "the cpuset of this process holds processors " + trimmed(cpuset) +
                    " only; the pixel thread runs elsewhere",
                "start lunvex outside that cpuset, or add processor 2 to it"};
    }
    return {"processor 2", Verdict::Warn,
            "this process may run on processors " + trimmed(allowed) +
                " only; the pixel thread runs elsewhere",
            "taskset -c " + trimmed(online) + " lunvex ..."};
}

Check memory_check(const MemoryFigures& figures, unsigned cameras) {
    // The ring is counted once per camera, so two cameras need 3,900,000,000 bytes, shown as 3719
    // MiB. The multiplication is done in long long.
    const long long needed = kRingBytes * cameras;
    const std::string huge = " (huge pages free: " + std::to_string(figures.huge_pages_free) + ")";
    // The cgroup decides only when it has a limit and that limit is tighter than the available
    // memory, or the latter is unknown. One figure is in bytes and the other in KiB, hence the
    // factor of 1024.
    const bool limited =
        figures.cgroup_room >= 0 &&
        (figures.available_kib < 0 || figures.cgroup_room < figures.available_kib * 1024);
    if (figures.available_kib < 0 && !limited) {
        return {"memory", Verdict::Warn, "MemAvailable cannot be read" + huge, ""};
    }
    const long long room = limited ? figures.cgroup_room : figures.available_kib * 1024;
    const std::string where = limited ? " left under the memory cgroup's limit" : " available";
    // Free huge pages appear in the text only; they are not added to the room.
    if (room < needed) {
        return {"memory", Verdict::Fail,
                size_text(room) + where + ", the frame ring needs " + size_text(needed) + huge,
                limited ? "raise the memory cgroup's limit, or close programs in it"
                        : "close programs holding memory, or add memory"};
    }
    return {"memory", Verdict::Pass, size_text(room) + where + " for " + size_text(needed) + huge,
            ""};
}

}  // namespace lunvex::tool

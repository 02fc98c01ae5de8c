// The host check's decisions with the figures a host can show, among them those no test
// machine can be made to show safely: a slow adapter's sysfs speed, a small rmem_max without
// CAP_NET_ADMIN, too little memory or a memory cgroup's limit, processor 2 missing or fenced off.
#include "host_verdicts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lunvex::tool {
namespace {

using ::testing::MatchesRegex;

// Each row pairs a call to one check function, with figures written into the row, with the
// verdict, detail and fix it must give. One loop runs the rows, so a new case needs a new row and
// no new test. The figures are passed as arguments, partly as text in the form the kernel prints,
// with or without the newline at its end. Two more tests cover helpers by themselves: finding a
// processor in a list, and choosing a host address next to the camera's.
struct Case {
    const char* what;
    // Wrapping the call lets functions with different parameters share one table, and it delays
    // the check until the loop runs it under its row's trace.
    std::function<Check()> check;
    Verdict verdict;
    const char* detail;  // a regular expression the detail matches
    const char* fix;     // the same for the fix; "" when there must be none
};

constexpr long long kMiB = 1LL << 20;
// Integer division drops the fraction: 1950000000 / 1024 is 1904296.875, so this is 896 bytes less
// than a ring. The row that offers exactly this much must therefore fail, although available and
// needed memory both print as 1859 MiB.
constexpr long long kRingKiB = 1950LL * 1000 * 1000 / 1024;

// The units differ: available memory is in KiB, the room under the cgroup in bytes, so 16 << 20 is
// 16384 MiB while 1024 * kMiB is 1024 MiB. A value of -1 means not known. When both are known the
// smaller one decides, and it also picks the wording and the fix: 1024 MiB under a cgroup on a
// host with 16384 blames the cgroup, 1024 MiB on the host under a larger limit blames the host.
MemoryFigures memory(long long available_kib, long long cgroup_room, long long huge = 0) {
    MemoryFigures figures;
    figures.available_kib = available_kib;
    figures.cgroup_room = cgroup_room;
    figures.huge_pages_free = huge;
    return figures;
}

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
const std::vector<Case>& cases() {
    // Several rows sit on both sides of a limit. An MTU of 8236 passes and 8235 fails, and the fix
    // then asks for 9000. An rmem_max one byte under 128 MiB fails, exactly 128 MiB warns, and
    // 4096 MiB passes but is reported as the 1024 MiB the library asks for. CAP_NET_ADMIN makes
    // the size of rmem_max irrelevant. Changing a limit means changing its rows.
    static const std::vector<Case> table = {
        {"10 Gbit/s", [] { return link_speed_check("eth1", "10000\n"); }, Verdict::Pass,
         "10000 Mbit/s", ""},
        {"25 Gbit/s", [] { return link_speed_check("eth1", "25000"); }, Verdict::Pass,
         "25000 Mbit/s", ""},
        {"1 Gbit/s", [] { return link_speed_check("eth1", "1000\n"); }, Verdict::Fail,
         "eth1 runs at 1000 Mbit/s, below 10 Gbit/s",
         "ethtool -s eth1 speed 10000 duplex full autoneg on"},
        // Nothing to set where no speed is reported: a look, not a fix.
        {"speed unknown", [] { return link_speed_check("eth1", "-1\n"); }, Verdict::Warn,
         "eth1 does not report its speed .*ethtool eth1 shows .*", ""},
        {"no carrier, speed unreadable", [] { return link_speed_check("eth1", ""); }, Verdict::Warn,
         "eth1 does not report its speed .*", ""},
        {"loopback has no link", [] { return link_speed_check("lo", "", true); }, Verdict::Pass,
         "lo is loopback, no link", ""},

        // The library asks for UDP GRO, which needs the adapter's GRO on.
        {"GRO on", [] { return gro_check("eth1", 1, false); }, Verdict::Pass, "on: .*", ""},
        {"GRO off", [] { return gro_check("eth1", 0, false); }, Verdict::Warn,
         "GRO is off for eth1: .*one datagram per receive.*", "ethtool -K eth1 gro on"},
        {"GRO not reported", [] { return gro_check("eth1", -1, false); }, Verdict::Pass,
         "not reported", ""},
        {"GRO on loopback", [] { return gro_check("lo", 0, true); }, Verdict::Pass,
         "lo is loopback.*", ""},

        // The pixel thread is pinned to processor 2: interrupts belong elsewhere.
        {"no interrupts", [] { return interrupts_check("veth0", {}, "0-14"); }, Verdict::Pass,
         "veth0 has no interrupts of its own", ""},
        {"interrupts kept off processor 2",
         [] {
             // Neither list contains 2: the first jumps from 1 to 3, the second is processor 5
             // alone. The newline after the online list must not disturb its parsing.
             return interrupts_check("eth1", {{"40", "0-1,3-14"}, {"41", "5"}}, "0-14\n");
         },
         Verdict::Pass, "2 interrupts of eth1 kept off processor 2", ""},
        {"interrupts that may land on processor 2",
         [] {
             // Interrupt 41 is on processor 3 and must not appear in the fix. Interrupts 40 and 42
             // both get the online list without processor 2, so 0-14 becomes 0-1,3-14, even though
             // 42 was on processor 2 alone. irqbalance is stopped first, since it could move them
             // back.
             return interrupts_check("eth1", {{"40", "0-14"}, {"41", "3"}, {"42", "2"}}, "0-14");
         },
         Verdict::Warn, "2 of 3 interrupts of eth1 may land on processor 2, .*",
         "systemctl stop irqbalance; echo 0-1,3-14 > /proc/irq/40/smp_affinity_list; echo "
         "0-1,3-14 > /proc/irq/42/smp_affinity_list"},
        {"a machine of three processors",
         [] {
             // Processor 2 is the last one here, so taking it out shortens the range to 0-1 and
             // leaves no second part.
             return interrupts_check("eth1", {{"40", "0-2"}}, "0-2");
         },
         Verdict::Warn, "1 of 1 interrupts .*",
         "systemctl stop irqbalance; echo 0-1 > /proc/irq/40/smp_affinity_list"},

        {"MTU 9000", [] { return mtu_check("eth1", "9000\n"); }, Verdict::Pass, "9000", ""},
        {"MTU just enough", [] { return mtu_check("eth1", "8236"); }, Verdict::Pass, "8236", ""},
        {"MTU one short", [] { return mtu_check("eth1", "8235"); }, Verdict::Fail,
         "eth1 has MTU 8235; .* need 8236", "ip link set dev eth1 mtu 9000"},
        {"MTU unreadable", [] { return mtu_check("eth1", ""); }, Verdict::Fail,
         "eth1 does not report its MTU;.*", "ip link set dev eth1 mtu 9000"},

        {"CAP_NET_ADMIN passes a small rmem_max", [] { return receive_buffer_check(212992, true); },
         Verdict::Pass, "1024 MiB \\(CAP_NET_ADMIN passes rmem_max\\)", ""},
        {"Debian's default rmem_max without CAP_NET_ADMIN",
         [] { return receive_buffer_check(212992, false); }, Verdict::Fail,
         "rmem_max is 208 KiB and there is no CAP_NET_ADMIN to pass it; a frame is 117 MiB",
         "sysctl -w net.core.rmem_max=1073741824"},
        {"rmem_max just under a frame and some",
         [] { return receive_buffer_check(128 * kMiB - 1, false); }, Verdict::Fail,
         "rmem_max is 127 MiB .*", "sysctl -w net.core.rmem_max=1073741824"},
        {"rmem_max of 128 MiB: enough, though less than asked",
         [] { return receive_buffer_check(128 * kMiB, false); }, Verdict::Warn,
         "128 MiB \\(rmem_max\\)", "sysctl -w net.core.rmem_max=1073741824"},
        {"rmem_max above what the library asks",
         [] { return receive_buffer_check(4096 * kMiB, false); }, Verdict::Pass,
         "1024 MiB \\(rmem_max\\)", ""},
        {"rmem_max unreadable without CAP_NET_ADMIN",
         [] { return receive_buffer_check(-1, false); }, Verdict::Warn,
         "rmem_max cannot be read here .*", "sysctl -w net.core.rmem_max=1073741824"},

        {"processor 2 allowed", [] { return processor_check("0-14", "0-14", "0-14"); },
         Verdict::Pass, "the pixel thread may run on processor 2", ""},
        {"processor 2 among single processors", [] { return processor_check("0-3", "0,2", ""); },
         Verdict::Pass, ".*processor 2", ""},
        {"a machine of two processors", [] { return processor_check("0-1\n", "0-1", "0-1"); },
         Verdict::Warn, "this machine has no processor 2 online \\(online: 0-1\\);.*", ""},
        {"processor 2 taken offline", [] { return processor_check("0-1,3", "0-1,3", ""); },
         Verdict::Warn, "this machine has no processor 2 online \\(online: 0-1,3\\);.*", ""},
        {"a cpuset without processor 2", [] { return processor_check("0-14", "8-14", "8-14"); },
         Verdict::Warn, "the cpuset of this process holds processors 8-14 only;.*",
         "start lunvex outside that cpuset, or add processor 2 to it"},
        {"an affinity without processor 2", [] { return processor_check("0-7", "0-1,3-7", "0-7"); },
         Verdict::Warn, "this process may run on processors 0-1,3-7 only;.*",
         "taskset -c 0-7 lunvex ..."},

        {"memory for one ring", [] { return memory_check(memory(16 << 20, -1, 4), 1); },
         Verdict::Pass, "16384 MiB available for 1859 MiB \\(huge pages free: 4\\)", ""},
        {"memory for one ring, not for two", [] { return memory_check(memory(3 << 20, -1), 2); },
         Verdict::Fail, "3072 MiB available, the frame ring needs 3719 MiB .*",
         "close programs holding memory, or add memory"},
        {"a kibibyte short of a ring", [] { return memory_check(memory(kRingKiB, -1), 1); },
         Verdict::Fail, "1859 MiB available, .*", ".+"},
        {"a memory cgroup's limit below the ring",
         [] { return memory_check(memory(16 << 20, 1024 * kMiB), 1); }, Verdict::Fail,
         "1024 MiB left under the memory cgroup's limit, the frame ring needs 1859 MiB.*",
         "raise the memory cgroup's limit, or close programs in it"},
        {"a memory cgroup's limit above what the host has",
         [] { return memory_check(memory(1 << 20, 64 * 1024 * kMiB), 1); }, Verdict::Fail,
         "1024 MiB available, .*", "close programs holding memory, or add memory"},
        {"a memory cgroup with room, MemAvailable unreadable",
         [] { return memory_check(memory(-1, 4096 * kMiB), 1); }, Verdict::Pass,
         "4096 MiB left under the memory cgroup's limit for 1859 MiB.*", ""},
        {"nothing known of memory", [] { return memory_check(memory(-1, -1), 1); }, Verdict::Warn,
         "MemAvailable cannot be read.*", ""},
    };
    return table;
}

// Turns the verdict into a word, so that a failed comparison prints "warn" against "fail" and not
// bare enum values.
const char* verdict_name(Verdict v) {
    return v == Verdict::Pass ? "pass" : (v == Verdict::Warn ? "warn" : "fail");
}

// The verdict, detail and fix are checked with EXPECT, so a row that fails in one still reports
// the others, and the loop goes on to the next row.
TEST(HostVerdicts, EachFigureGivesItsVerdictDetailAndFix) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const Check check = c.check();
        // The names are C strings, so STREQ compares their text; EXPECT_EQ would compare pointers.
        EXPECT_STREQ(verdict_name(check.verdict), verdict_name(c.verdict));
        // MatchesRegex has to match the whole text, not a part of it. That is why rows that leave
        // the end open finish in .* and why literal parentheses are escaped.
        EXPECT_THAT(check.detail, MatchesRegex(c.detail));
        if (*c.fix == '\0') {
            EXPECT_EQ(check.fix, "");
        } else {
            // The fix is a pattern as well, so an unescaped dot, as in net.core.rmem_max, matches
            // any character there.
            EXPECT_THAT(check.fix, MatchesRegex(c.fix));
        }
    }
}

TEST(HostVerdicts, ProcessorListsAsTheKernelWritesThem) {
    // The number must be matched as a whole: 12 contains the digit 2 but is another processor.
    // Ranges include both ends, entries may come in any order, as in 10-11,2, and an empty or
    // unreadable list holds no processor.
    const struct {
        const char* list;
        bool has_two;
    } lists[] = {{"2", true},       {"0-3", true},     {"0,2", true},  {"0-1,3-7", false},
                 {"8-14", false},   {"", false},       {"1\n", false}, {"10-11,2", true},
                 {"0-1,12", false}, {"garbage", false}};
    for (const auto& l : lists) {
        EXPECT_EQ(cpu_list_has(l.list, 2), l.has_two) << '"' << l.list << '"';
    }
}

// The suggestion is .3 in the camera's own /24, and .4 when the camera itself has .3. A camera at
// .33 still gets .3, which shows that the last number is compared in full and not by its first
// digit.
TEST(HostVerdicts, TheHostAddressAFixNamesIsNotTheCamera) {
    EXPECT_EQ(host_address_beside("10.0.0.2"), "10.0.0.3");
    EXPECT_EQ(host_address_beside("192.168.7.3"), "192.168.7.4");
    EXPECT_EQ(host_address_beside("192.168.7.33"), "192.168.7.3");
}

}  // namespace
}  // namespace lunvex::tool

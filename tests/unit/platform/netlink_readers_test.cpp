#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <net/if.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "netns.hpp"
#include "platform/interface_list.hpp"
#include "platform/linux/link_speed.hpp"
#include "platform/linux/netlink_messages.hpp"
#include "platform/neighbour_table.hpp"

namespace {

using namespace lunvex::platform;
using lunvex::test::InNetns;
using lunvex::test::ip;
using lunvex::test::Netns;

// Netlink messages are read in place, so they must sit on a 4-byte boundary.
template <size_t N>
struct alignas(4) Message {
    std::array<uint8_t, N> bytes;
    const nlmsghdr& header() const { return *reinterpret_cast<const nlmsghdr*>(bytes.data()); }
};

TEST(NeighbourMessage, DecodesAnIpv4RowAndRejectsOthers) {
    // RTM_NEWNEIGH: ndmsg (AF_INET, ifindex 3, REACHABLE), NDA_DST 10.0.0.20, NDA_LLADDR.
    Message<48> row{{0x30, 0, 0, 0,  0x1c, 0, 0x02, 0, 1,    0, 0, 0,    0,    0,    0,    0,
                     0x02, 0, 0, 0,  3,    0, 0,    0, 0x02, 0, 0, 0x01, 0x08, 0,    0x01, 0,
                     10,   0, 0, 20, 0x0a, 0, 0x02, 0, 0x02, 0, 0, 0,    0,    0x01, 0,    0}};
    const auto decoded = neighbour_from_message(row.header());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->interface_index, 3u);
    EXPECT_EQ(decoded->address, 0x0A000014u);
    EXPECT_EQ(decoded->state, NUD_REACHABLE);

    Message<48> ipv6 = row;
    ipv6.bytes[16] = 10;  // AF_INET6
    EXPECT_FALSE(neighbour_from_message(ipv6.header()).has_value());

    Message<48> deleted = row;
    deleted.bytes[4] = 0x1d;  // RTM_DELNEIGH
    EXPECT_FALSE(neighbour_from_message(deleted.header()).has_value());

    // Only the link-layer address, no destination.
    Message<40> no_destination{{0x28, 0, 0,    0, 0x1c, 0, 0x02, 0, 1, 0,    0,    0, 0, 0,
                                0,    0, 0x02, 0, 0,    0, 3,    0, 0, 0,    0x02, 0, 0, 0x01,
                                0x0a, 0, 0x02, 0, 0x02, 0, 0,    0, 0, 0x01, 0,    0}};
    EXPECT_FALSE(neighbour_from_message(no_destination.header()).has_value());
}

TEST(AddressMessage, TakesTheLocalAddressOverThePeer) {
    // RTM_NEWADDR: ifaddrmsg (AF_INET, /24, permanent, index 3), IFA_ADDRESS 10.0.0.99 (the
    // peer of a point-to-point link), IFA_LOCAL 10.0.0.5, IFA_LABEL "vh0".
    Message<48> point_to_point{{0x30, 0, 0,    0, 0x14, 0,  0x02, 0,  1,    0,   0,    0,
                                0,    0, 0,    0, 0x02, 24, 0x80, 0,  3,    0,   0,    0,
                                0x08, 0, 0x01, 0, 10,   0,  0,    99, 0x08, 0,   0x02, 0,
                                10,   0, 0,    5, 0x08, 0,  0x03, 0,  'v',  'h', '0',  0}};
    auto decoded = address_from_message(point_to_point.header());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->index, 3u);
    EXPECT_EQ(decoded->address, (InterfaceAddress{0x0A000005u, 24}));

    // Without IFA_LOCAL the address is IFA_ADDRESS.
    Message<32> plain{{0x20, 0,  0,    0, 0x14, 0, 0x02, 0, 1,    0, 0,    0, 0,   0,   0, 0,
                       0x02, 16, 0x80, 0, 7,    0, 0,    0, 0x08, 0, 0x01, 0, 192, 168, 7, 1}};
    decoded = address_from_message(plain.header());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->index, 7u);
    EXPECT_EQ(decoded->address, (InterfaceAddress{0xC0A80701u, 16}));

    Message<32> bad_prefix = plain;
    bad_prefix.bytes[17] = 33;
    EXPECT_FALSE(address_from_message(bad_prefix.header()).has_value());
}

TEST(LinkMessage, DecodesIndexAndName) {
    // RTM_NEWLINK: ifinfomsg (index 5), IFLA_MTU 1500, IFLA_IFNAME "vh0".
    Message<48> link{{0x30, 0,    0, 0, 0x10, 0, 0x02, 0, 1,    0,   0,    0,
                      0,    0,    0, 0, 0,    0, 0x01, 0, 5,    0,   0,    0,
                      0x43, 0x10, 0, 0, 0,    0, 0,    0, 0x08, 0,   0x04, 0,
                      0xdc, 0x05, 0, 0, 0x08, 0, 0x03, 0, 'v',  'h', '0',  0}};
    const auto decoded = link_from_message(link.header());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->index, 5u);
    EXPECT_EQ(decoded->name, "vh0");

    Message<48> unterminated = link;
    unterminated.bytes[47] = '1';
    EXPECT_FALSE(link_from_message(unterminated.header()).has_value());
}

TEST(NeighbourState, OnlyLearntEntriesAreDynamic) {
    const std::pair<uint16_t, bool> cases[] = {
        {NUD_REACHABLE, true},   {NUD_STALE, true},      {NUD_DELAY, true},
        {NUD_PROBE, true},       {NUD_PERMANENT, false}, {NUD_NOARP, false},
        {NUD_INCOMPLETE, false}, {NUD_FAILED, false},    {NUD_NONE, false},
    };
    for (const auto& [state, dynamic] : cases) {
        SCOPED_TRACE(state);
        EXPECT_EQ(is_dynamic_neighbour(state), dynamic);
    }
}

TEST(LinkSpeed, MegabitsBecomeBits) {
    EXPECT_EQ(link_speed_from_megabits(10000), 10'000'000'000ull);
    EXPECT_EQ(link_speed_from_megabits(1000), 1'000'000'000ull);
    EXPECT_EQ(link_speed_from_megabits(0xFFFFFFFFu), 0u);  // unknown
    EXPECT_EQ(link_speed_from_megabits(0), 0u);
}

// A host namespace with vh0 and a peer namespace with vc0, the two ends of a veth pair.
class NetlinkReaders : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lunvex::test::can_make_netns()) GTEST_SKIP() << "needs the right to make namespaces";
        host_ = std::make_unique<Netns>();
        peer_ = std::make_unique<Netns>();
        // The peer answers for the delay and probe entries, so they resolve instead of failing.
        ASSERT_TRUE(lunvex::test::link_namespaces(
            *host_, {"10.0.0.5/24", "10.0.0.9/24", "192.168.7.1/16"}, *peer_,
            {"10.0.0.20/24", "10.0.0.21/24", "10.0.0.22/24", "10.0.0.23/24"}));
    }

    std::unique_ptr<Netns> host_;
    std::unique_ptr<Netns> peer_;
};

TEST_F(NetlinkReaders, NeighbourTableHoldsEveryIpv4EntryWithItsState) {
    InNetns in_host(*host_);
    const std::pair<const char*, const char*> entries[] = {
        {"10.0.0.20", "reachable"}, {"10.0.0.21", "stale"},     {"10.0.0.22", "delay"},
        {"10.0.0.23", "probe"},     {"10.0.0.24", "permanent"}, {"10.0.0.25", "noarp"},
    };
    for (const auto& [address, state] : entries)
        ASSERT_EQ(ip({"neigh", "add", address, "dev", "vh0", "lladdr", "02:00:00:00:00:01", "nud",
                      state}),
                  0);
    ASSERT_EQ(ip({"-6", "neigh", "add", "fd00::1", "dev", "vh0", "lladdr", "02:00:00:00:00:01",
                  "nud", "permanent"}),
              0);

    std::vector<NeighbourRow> rows;
    ASSERT_EQ(read_neighbour_table(rows), 0);
    std::map<uint32_t, NeighbourRow> by_address;
    for (const NeighbourRow& row : rows) by_address[row.address] = row;
    ASSERT_EQ(rows.size(), 6u) << "only the IPv4 entries";
    ASSERT_EQ(by_address.size(), 6u);

    const uint32_t vh0 = if_nametoindex("vh0");
    for (uint32_t last = 20; last <= 25; ++last) {
        SCOPED_TRACE(last);
        const NeighbourRow& row = by_address.at(0x0A000000u | last);
        EXPECT_EQ(row.interface_index, vh0);
        // Learnt entries may move between the dynamic states while the test runs.
        EXPECT_EQ(is_dynamic_neighbour(row.state), last <= 23);
    }
    EXPECT_EQ(by_address.at(0x0A000018u).state, NUD_PERMANENT);
    EXPECT_EQ(by_address.at(0x0A000019u).state, NUD_NOARP);
}

TEST_F(NetlinkReaders, InterfaceListHasAddressesInOrderAndTheLinkSpeed) {
    InNetns in_host(*host_);
    std::vector<Interface> interfaces;
    ASSERT_EQ(read_interface_list(interfaces), 0);

    const Interface* vh0 = find_interface(interfaces, if_nametoindex("vh0"));
    ASSERT_NE(vh0, nullptr);
    EXPECT_EQ(vh0->name, "vh0");
    EXPECT_EQ(vh0->link_speed, 10'000'000'000ull) << "veth reports 10 Gbit/s";
    // The kernel keeps the primary address of each subnet ahead of the secondaries, so the
    // first address is the first one added.
    const std::vector<InterfaceAddress> expected{
        {0x0A000005u, 24}, {0xC0A80701u, 16}, {0x0A000009u, 24}};
    EXPECT_EQ(vh0->ipv4, expected);

    const Interface* lo = find_interface(interfaces, if_nametoindex("lo"));
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->link_speed, 0u) << "loopback reports no speed";
    EXPECT_TRUE(lo->ipv4.empty()) << "lo of a fresh namespace is down and unaddressed";
    EXPECT_EQ(find_interface(interfaces, 0), nullptr);
}

TEST_F(NetlinkReaders, FreshNamespaceHasAnEmptyNeighbourTable) {
    Netns empty;
    InNetns in_empty(empty);
    std::vector<NeighbourRow> rows{NeighbourRow{}};
    EXPECT_EQ(read_neighbour_table(rows), 0);
    EXPECT_TRUE(rows.empty());
}

}  // namespace

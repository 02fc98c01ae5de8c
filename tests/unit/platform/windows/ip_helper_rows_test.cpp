// The IP Helper rows as the shared records, from rows and adapter chains written out here:
// Wine's own tables report every neighbour alike and every link at speed 0.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "platform/windows/ip_helper.hpp"

namespace {

using namespace lunvex::platform;

// Takes the address in host order and stores it in network order, as the table holds it. With
// AF_INET6 the other fields stay the same, so a rejected row is rejected for its family alone.
MIB_IPNET_ROW2 neighbour(ADDRESS_FAMILY family, uint32_t index, uint32_t address,
                         NL_NEIGHBOR_STATE state) {
    MIB_IPNET_ROW2 row{};
    row.Address.si_family = family;
    row.Address.Ipv4.sin_addr.s_addr = htonl(address);
    row.InterfaceIndex = index;
    row.State = state;
    return row;
}

TEST(WindowsNeighbourRow, DecodesAnIpv4RowAndRejectsOthers) {
    const auto decoded = neighbour_from_row(neighbour(AF_INET, 3, 0x0A000014u, NlnsReachable));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->interface_index, 3u);
    EXPECT_EQ(decoded->address, 0x0A000014u);  // 10.0.0.20
    EXPECT_TRUE(is_dynamic_neighbour(decoded->state));

    EXPECT_FALSE(neighbour_from_row(neighbour(AF_INET6, 3, 0x0A000014u, NlnsReachable)));
    // Differs from the accepted row only in its index: 0 names no interface.
    EXPECT_FALSE(neighbour_from_row(neighbour(AF_INET, 0, 0x0A000014u, NlnsReachable)));
}

TEST(WindowsNeighbourState, OnlyLearntEntriesAreDynamic) {
    const std::pair<NL_NEIGHBOR_STATE, bool> cases[] = {
        {NlnsReachable, true},    {NlnsStale, true},      {NlnsDelay, true},
        {NlnsProbe, true},        {NlnsPermanent, false}, {NlnsIncomplete, false},
        {NlnsUnreachable, false}, {NlnsMaximum, false},
    };
    for (const auto& [state, dynamic] : cases) {
        SCOPED_TRACE(state);
        // Goes through the decoder instead of testing the raw state, so the state must also
        // survive decoding. Every row decodes, static and unfinished entries included; sorting
        // them out is left to is_dynamic_neighbour.
        const auto row = neighbour_from_row(neighbour(AF_INET, 1, 0x0A000002u, state));
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(is_dynamic_neighbour(row->state), dynamic);
    }
}

// The two directions get different values, so taking the wrong one shows. All bits set stands for
// an unknown speed and becomes 0.
TEST(WindowsLinkSpeed, TransmitSpeedWithUnknownAsNone) {
    MIB_IF_ROW2 row{};
    row.TransmitLinkSpeed = 10'000'000'000ull;
    row.ReceiveLinkSpeed = 1'000'000'000ull;
    EXPECT_EQ(link_speed_from_row(row), 10'000'000'000ull);
    row.TransmitLinkSpeed = std::numeric_limits<ULONG64>::max();
    EXPECT_EQ(link_speed_from_row(row), 0u);
    // A transmit speed of 0 stays 0; the receive speed must not stand in for it.
    row.TransmitLinkSpeed = 0;
    row.ReceiveLinkSpeed = 10'000'000'000ull;
    EXPECT_EQ(link_speed_from_row(row), 0u);
}

TEST(WindowsUnicastRow, DecodesIpv4WithItsPrefix) {
    MIB_UNICASTIPADDRESS_ROW row{};
    row.Address.si_family = AF_INET;
    row.Address.Ipv4.sin_addr.s_addr = htonl(0xC0A80701u);
    row.InterfaceIndex = 7;
    row.OnLinkPrefixLength = 16;
    EXPECT_EQ(address_from_row(row), (InterfaceAddress{0xC0A80701u, 16}));

    MIB_UNICASTIPADDRESS_ROW bad = row;
    // One past the longest IPv4 prefix, 32.
    bad.OnLinkPrefixLength = 33;
    EXPECT_FALSE(address_from_row(bad));
    // Starts again from the good row, so that the family is the only thing wrong this time.
    bad = row;
    bad.Address.si_family = AF_INET6;
    EXPECT_FALSE(address_from_row(bad));
}

// An adapter chain as GetAdaptersAddresses lays it out, with the addresses it points to.
struct Chain {
    // Keeps a record beside the socket address it will point to. The pointer stays null until
    // first() sets it, because copying this struct into a vector would leave it pointing at the
    // old place.
    struct Unicast {
        IP_ADAPTER_UNICAST_ADDRESS record{};
        sockaddr_in6 address{};  // large enough for either family
    };
    // Parallel to unicasts: the addresses of adapters[a] are in unicasts[a].
    std::vector<IP_ADAPTER_ADDRESSES> adapters;
    std::vector<std::vector<Unicast>> unicasts;

    // The name is borrowed, not copied, so it must outlive the chain. The LUID is 100 times the
    // IPv4 index, or the IPv6 index when that is 0: (7, 7) gives 700 and (0, 9) gives 900.
    void add_adapter(IF_INDEX index, IF_INDEX ipv6_index, const wchar_t* name) {
        IP_ADAPTER_ADDRESSES adapter{};
        adapter.IfIndex = index;
        adapter.Ipv6IfIndex = ipv6_index;
        adapter.FriendlyName = const_cast<wchar_t*>(name);
        adapter.Luid.Value = (index != 0 ? index : ipv6_index) * 100u;
        adapters.push_back(adapter);
        // One list per adapter, even if it stays empty. The address methods fill the last list, so
        // an adapter must be added before them.
        unicasts.emplace_back();
    }
    void add_ipv4(uint32_t address, UINT8 prefix) {
        Unicast unicast;
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&unicast.address);
        ipv4->sin_family = AF_INET;
        ipv4->sin_addr.s_addr = htonl(address);
        unicast.record.Address.iSockaddrLength = sizeof(sockaddr_in);
        unicast.record.OnLinkPrefixLength = prefix;
        unicasts.back().push_back(unicast);
    }
    void add_ipv6() {
        Unicast unicast;
        unicast.address.sin6_family = AF_INET6;
        unicast.record.Address.iSockaddrLength = sizeof(sockaddr_in6);
        unicast.record.OnLinkPrefixLength = 64;
        unicasts.back().push_back(unicast);
    }
    // Links the records once every one is in place (the vectors no longer move).
    const IP_ADAPTER_ADDRESSES* first() {
        // The pointers set here lead into the vectors, so the result holds only until the next add
        // call or the end of the chain.
        for (size_t a = 0; a < adapters.size(); ++a) {
            adapters[a].Next = a + 1 < adapters.size() ? &adapters[a + 1] : nullptr;
            std::vector<Unicast>& list = unicasts[a];
            for (size_t u = 0; u < list.size(); ++u) {
                list[u].record.Address.lpSockaddr = reinterpret_cast<sockaddr*>(&list[u].address);
                list[u].record.Next = u + 1 < list.size() ? &list[u + 1].record : nullptr;
            }
            adapters[a].FirstUnicastAddress = list.empty() ? nullptr : &list.front().record;
        }
        return adapters.empty() ? nullptr : &adapters.front();
    }
};

// Interface 7 runs at 10 Gbit/s, 9 reports an unknown speed, every other row is refused.
DWORD WINAPI fake_if_entry(MIB_IF_ROW2* row) {
    // Asks for the matching LUID as well as the index, so a caller that fills in only the index
    // gets no speed for interface 7.
    if (row->InterfaceIndex == 7 && row->InterfaceLuid.Value == 700) {
        row->TransmitLinkSpeed = 10'000'000'000ull;
        return NO_ERROR;
    }
    if (row->InterfaceIndex == 9) {
        row->TransmitLinkSpeed = std::numeric_limits<ULONG64>::max();
        return NO_ERROR;
    }
    return ERROR_FILE_NOT_FOUND;
}

// Four adapters go in and three come out, in chain order. The first lists an IPv6 address ahead of
// its two IPv4 ones, which must be passed over without disturbing their order.
TEST(WindowsAdapterChain, IndexNameSpeedAndIpv4AddressesInOrder) {
    Chain chain;
    chain.add_adapter(7, 7, L"Ethernet 2");
    chain.add_ipv6();
    chain.add_ipv4(0x0A000005u, 24);
    chain.add_ipv4(0xC0A80701u, 16);
    chain.add_adapter(0, 9, L"Caf\u00e9 link");  // IPv4 off: known by its IPv6 index
    chain.add_ipv6();
    chain.add_adapter(0, 0, L"gone");  // no index at all: left out
    chain.add_adapter(12, 12, nullptr);
    chain.add_ipv4(0x0A010203u, 8);

    // The other function pointers stay null, so the conversion has to manage with the speed query
    // alone.
    IpHelper helper{};
    helper.get_if_entry2 = fake_if_entry;
    // Starts with a leftover entry; the size of 3 below shows that the list is replaced, not added
    // to.
    std::vector<Interface> interfaces{Interface{}};
    ASSERT_EQ(interfaces_from_adapters(chain.first(), helper, interfaces), 0);
    ASSERT_EQ(interfaces.size(), 3u);

    EXPECT_EQ(interfaces[0].index, 7u);
    EXPECT_EQ(interfaces[0].name, "Ethernet 2");
    EXPECT_EQ(interfaces[0].link_speed, 10'000'000'000ull);
    EXPECT_EQ(interfaces[0].ipv4,
              (std::vector<InterfaceAddress>{{0x0A000005u, 24}, {0xC0A80701u, 16}}));

    EXPECT_EQ(interfaces[1].index, 9u);
    EXPECT_EQ(interfaces[1].name, "Caf\xc3\xa9 link");
    EXPECT_EQ(interfaces[1].link_speed, 0u);
    EXPECT_TRUE(interfaces[1].ipv4.empty());

    EXPECT_EQ(interfaces[2].index, 12u);
    // This adapter's FriendlyName is null, which gives an empty name and does not drop the
    // interface.
    EXPECT_EQ(interfaces[2].name, "");
    EXPECT_EQ(interfaces[2].link_speed, 0u) << "a refused speed query counts as no speed";
    EXPECT_EQ(find_interface(interfaces, 12), &interfaces[2]);
}

TEST(WindowsAdapterChain, NameThatDoesNotConvertIsEmpty) {
    // Built unit by unit, with its own terminator, as the unpaired surrogate is not valid text.
    const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'\0'};
    EXPECT_EQ(utf8_from_wide(lone_surrogate), "");
    EXPECT_EQ(utf8_from_wide(L""), "");
    EXPECT_EQ(utf8_from_wide(nullptr), "");
}

}  // namespace

// The services over a fake IP Helper table: the keep-the-other-addresses rule of a host
// re-addressing (Wine aborts on the real address calls), the table reads and their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/ip_helper.hpp"

namespace {

using namespace lunvex::platform;

constexpr uint32_t kIndex = 3;
constexpr InterfaceAddress kPrimary{0x0A000005u, 24};    // 10.0.0.5/24
constexpr InterfaceAddress kSecondary{0x0A000009u, 24};  // 10.0.0.9/24
constexpr InterfaceAddress kOther{0xC0A80701u, 16};      // 192.168.7.1/16
// The same address as kPrimary on purpose: a change that ignored the interface index could remove
// this one instead.
constexpr InterfaceAddress kElsewhere{0x0A000005u, 8};   // on interface 4

struct HeldAddress {
    uint32_t index;
    InterfaceAddress address;
    // Compares index, address and prefix length together. The searches, the erasing and the
    // expected lists all rely on it.
    bool operator==(const HeldAddress&) const = default;
};

// The host the fake functions act on; the function pointers cannot carry it.
struct FakeHost {
    std::vector<HeldAddress> held;
    std::vector<MIB_UNICASTIPADDRESS_ROW> created;  // every row handed to a create
    // Adds and removes in the order they arrive, failed ones included, so a test can check the
    // sequence and not just the final state.
    std::vector<std::string> calls;
    // A value other than NO_ERROR makes the matching fake fail before it changes held.
    DWORD create_result = NO_ERROR;
    DWORD delete_result = NO_ERROR;
    DWORD table_result = NO_ERROR;
    // Addresses a delete takes with it, as Linux drops a primary's secondaries.
    std::vector<HeldAddress> dropped_with_delete;
    // Tables handed out less tables freed: above 0 is a leak, below 0 a table freed twice.
    int tables_out = 0;
};
// Points into the running fixture, from SetUp to TearDown; the fakes dereference it unchecked.
FakeHost* host = nullptr;

HeldAddress held_of(const MIB_UNICASTIPADDRESS_ROW& row) {
    return {row.InterfaceIndex, {ntohl(row.Address.Ipv4.sin_addr.s_addr), row.OnLinkPrefixLength}};
}

std::string text(const char* verb, const MIB_UNICASTIPADDRESS_ROW& row) {
    const HeldAddress held = held_of(row);
    return std::string(verb) + " " + std::to_string(held.address.address >> 24) + "." +
           std::to_string(held.address.address >> 16 & 0xFF) + "." +
           std::to_string(held.address.address >> 8 & 0xFF) + "." +
           std::to_string(held.address.address & 0xFF) + "/" +
           std::to_string(held.address.prefix_length);
}

// Copies the held addresses into a new table in their current order. A wrong family or a set
// table_result returns before anything is allocated, so such a call leaves nothing to free.
DWORD WINAPI fake_table(ADDRESS_FAMILY family, MIB_UNICASTIPADDRESS_TABLE** table) {
    if (family != AF_INET) return ERROR_INVALID_PARAMETER;
    if (host->table_result != NO_ERROR) return host->table_result;
    const size_t count = host->held.size();
    // The table type already contains one row, so this leaves room for one more than needed and is
    // large enough even with no addresses. calloc zeroes the fields that are not set below.
    auto* made = static_cast<MIB_UNICASTIPADDRESS_TABLE*>(std::calloc(
        1, sizeof(MIB_UNICASTIPADDRESS_TABLE) + count * sizeof(MIB_UNICASTIPADDRESS_ROW)));
    if (made == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    made->NumEntries = static_cast<ULONG>(count);
    for (size_t i = 0; i < count; ++i) {
        MIB_UNICASTIPADDRESS_ROW& row = made->Table[i];
        row.Address.si_family = AF_INET;
        row.Address.Ipv4.sin_addr.s_addr = htonl(host->held[i].address.address);
        row.InterfaceIndex = host->held[i].index;
        row.OnLinkPrefixLength = host->held[i].address.prefix_length;
    }
    *table = made;
    ++host->tables_out;
    return NO_ERROR;
}

// Pairs with the calloc in the fake tables; a pointer from elsewhere must not come here.
void WINAPI fake_free(void* table) {
    std::free(table);
    --host->tables_out;
}

// The lifetimes are set to something other than zero so that a test can see whether a created row
// went through this call and kept what it wrote.
void WINAPI fake_initialize(MIB_UNICASTIPADDRESS_ROW* row) {
    std::memset(row, 0, sizeof *row);
    row->ValidLifetime = 0xFFFFFFFF;
    row->PreferredLifetime = 0xFFFFFFFF;
}

// Records the attempt before deciding on it, so a refused create still shows in calls. An address
// counts as already present when interface and address match, whatever its prefix length.
DWORD WINAPI fake_create(const MIB_UNICASTIPADDRESS_ROW* row) {
    host->calls.push_back(text("add", *row));
    host->created.push_back(*row);
    if (host->create_result != NO_ERROR) return host->create_result;
    const HeldAddress wanted = held_of(*row);
    for (const HeldAddress& held : host->held)
        if (held.index == wanted.index && held.address.address == wanted.address.address)
            return ERROR_OBJECT_ALREADY_EXISTS;
    host->held.push_back(wanted);
    return NO_ERROR;
}

DWORD WINAPI fake_delete(const MIB_UNICASTIPADDRESS_ROW* row) {
    host->calls.push_back(text("remove", *row));
    if (host->delete_result != NO_ERROR) return host->delete_result;
    const HeldAddress wanted = held_of(*row);
    const auto found = std::find(host->held.begin(), host->held.end(), wanted);
    if (found == host->held.end()) return ERROR_NOT_FOUND;
    host->held.erase(found);
    // Runs only after a successful removal; an address that is not held is passed over.
    for (const HeldAddress& dropped : host->dropped_with_delete) std::erase(host->held, dropped);
    return NO_ERROR;
}

// Gives each test a host with three addresses on interface 3 and one on interface 4, and a helper
// whose address calls lead to the fakes. The remaining pointers stay null, so a test that needs
// another call sets it itself.
class WindowsAddressChange : public ::testing::Test {
protected:
    void SetUp() override {
        // A full reset, needed because one test calls SetUp again for each of its cases.
        fake_ = FakeHost{};
        fake_.held = {{kIndex, kPrimary}, {4, kElsewhere}, {kIndex, kSecondary}, {kIndex, kOther}};
        host = &fake_;
        helper_.get_unicast_ip_address_table = fake_table;
        helper_.free_mib_table = fake_free;
        helper_.initialize_unicast_ip_address_entry = fake_initialize;
        helper_.create_unicast_ip_address_entry = fake_create;
        helper_.delete_unicast_ip_address_entry = fake_delete;
    }
    void TearDown() override {
        EXPECT_EQ(fake_.tables_out, 0) << "every table read is freed";
        host = nullptr;
    }

    // Orders by interface, then by address, because an address that is removed and added again
    // moves to the end of held.
    std::vector<HeldAddress> held_sorted() const {
        std::vector<HeldAddress> sorted = fake_.held;
        std::sort(sorted.begin(), sorted.end(), [](const HeldAddress& a, const HeldAddress& b) {
            return a.index != b.index ? a.index < b.index : a.address.address < b.address.address;
        });
        return sorted;
    }

    FakeHost fake_;
    IpHelper helper_{};
};

TEST_F(WindowsAddressChange, AddsFirstThenRemovesAndKeepsTheOtherAddresses) {
    // Only the new address is passed; its prefix length, the 24 in the expected call, comes from
    // the address it replaces.
    EXPECT_EQ(replace_interface_address(kIndex, kPrimary, 0x0A000003u, helper_), 0);
    // The exact list also shows that no address is added again when the removal took nothing else
    // with it.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"add 10.0.0.3/24", "remove 10.0.0.5/24"}));
    EXPECT_EQ(
        held_sorted(),
        (std::vector<HeldAddress>{
            {kIndex, {0x0A000003u, 24}}, {kIndex, kSecondary}, {kIndex, kOther}, {4, kElsewhere}}));
    // A manual address for good, on the right interface.
    const MIB_UNICASTIPADDRESS_ROW& row = fake_.created.front();
    EXPECT_EQ(row.InterfaceIndex, kIndex);
    EXPECT_EQ(row.Address.si_family, AF_INET);
    EXPECT_EQ(row.PrefixOrigin, IpPrefixOriginManual);
    EXPECT_EQ(row.SuffixOrigin, IpSuffixOriginManual);
    EXPECT_EQ(row.ValidLifetime, 0xFFFFFFFFu) << "the defaults of the initialising call stay";
}

TEST_F(WindowsAddressChange, WhatTheRemovalTookIsAddedAgain) {
    fake_.dropped_with_delete = {{kIndex, kSecondary}};
    EXPECT_EQ(replace_interface_address(kIndex, kPrimary, 0x0A000003u, helper_), 0);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"add 10.0.0.3/24", "remove 10.0.0.5/24",
                                                     "add 10.0.0.9/24"}));
    EXPECT_EQ(
        held_sorted(),
        (std::vector<HeldAddress>{
            {kIndex, {0x0A000003u, 24}}, {kIndex, kSecondary}, {kIndex, kOther}, {4, kElsewhere}}));
}

// The new address is already on the interface, so the create answers ERROR_OBJECT_ALREADY_EXISTS.
// That counts as done: the old address is still removed, and three of the four entries remain.
TEST_F(WindowsAddressChange, ReplacementAlreadyHeldIsNoFailure) {
    EXPECT_EQ(replace_interface_address(kIndex, kPrimary, kSecondary.address, helper_), 0);
    EXPECT_EQ(held_sorted(),
              (std::vector<HeldAddress>{{kIndex, kSecondary}, {kIndex, kOther}, {4, kElsewhere}}));
}

// Fails the table read, the create and the delete in turn. The calls made show where the change
// stopped, and the old address must be held after each failure, because it is removed last.
TEST_F(WindowsAddressChange, FailuresStopAtTheFirstStepWithItsError) {
    struct Case {
        const char* name;
        DWORD table_result, create_result, delete_result;
        int expected;
        // An empty list means the failure came before any change to the host.
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // Without administrator rights: the missing right, as on Linux, and nothing removed.
        {"refused", NO_ERROR, ERROR_ACCESS_DENIED, NO_ERROR, -1, {"add 10.0.0.3/24"}},
        {"table unreadable", ERROR_NOT_ENOUGH_MEMORY, NO_ERROR, NO_ERROR, -12, {}},
        {"removal fails",
         NO_ERROR,
         NO_ERROR,
         ERROR_INVALID_PARAMETER,
         -22,
         {"add 10.0.0.3/24", "remove 10.0.0.5/24"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp once per test, not per case. Without this, calls and addresses
        // from one case would carry over into the next.
        SetUp();
        fake_.table_result = c.table_result;
        fake_.create_result = c.create_result;
        fake_.delete_result = c.delete_result;
        EXPECT_EQ(replace_interface_address(kIndex, kPrimary, 0x0A000003u, helper_), c.expected);
        EXPECT_EQ(fake_.calls, c.calls);
        EXPECT_NE(std::find(fake_.held.begin(), fake_.held.end(), HeldAddress{kIndex, kPrimary}),
                  fake_.held.end())
            << "the old address stays";
    }
}

// GetIpNetTable2 with three rows of which one is IPv4 on an interface.
DWORD WINAPI fake_neighbours(ADDRESS_FAMILY family, MIB_IPNET_TABLE2** table) {
    // The same contract as the address table: a refused family or a set table_result hands nothing
    // out, and a table that is handed out counts in tables_out until it is freed.
    if (family != AF_INET) return ERROR_INVALID_PARAMETER;
    if (host->table_result != NO_ERROR) return host->table_result;
    auto* made = static_cast<MIB_IPNET_TABLE2*>(
        std::calloc(1, sizeof(MIB_IPNET_TABLE2) + 3 * sizeof(MIB_IPNET_ROW2)));
    if (made == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    made->NumEntries = 3;
    made->Table[0].Address.si_family = AF_INET;
    made->Table[0].Address.Ipv4.sin_addr.s_addr = htonl(0x0A000014u);
    made->Table[0].InterfaceIndex = 5;
    // Stale entries still count as learnt, so the row that is kept must be reported as dynamic.
    made->Table[0].State = NlnsStale;
    made->Table[1].Address.si_family = AF_INET6;
    made->Table[1].InterfaceIndex = 5;
    made->Table[2].Address.si_family = AF_INET;
    // IPv4, but with no interface to belong to, so it is left out like the IPv6 row before it.
    made->Table[2].InterfaceIndex = 0;
    *table = made;
    ++host->tables_out;
    return NO_ERROR;
}

TEST_F(WindowsAddressChange, NeighbourTableKeepsTheIpv4RowsAndFreesTheTable) {
    helper_.get_ip_net_table2 = fake_neighbours;
    // Filled beforehand with two entries, so the single row expected below shows that old content
    // is dropped.
    std::vector<NeighbourRow> rows{NeighbourRow{}, NeighbourRow{}};
    ASSERT_EQ(read_neighbour_table(rows, helper_), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].interface_index, 5u);
    EXPECT_EQ(rows[0].address, 0x0A000014u);
    EXPECT_TRUE(is_dynamic_neighbour(rows[0].state));

    // On failure the rows must be empty, not left over from the successful read just before.
    fake_.table_result = ERROR_NOT_SUPPORTED;
    EXPECT_EQ(read_neighbour_table(rows, helper_), -95);  // EOPNOTSUPP
    EXPECT_TRUE(rows.empty());
}

// GetAdaptersAddresses that wants `needed` bytes and lays out one adapter with one address.
ULONG needed = 0;
int adapter_calls = 0;
// Answers in one of three ways: no data when needed is 0, the required size when the buffer is too
// small, or a filled buffer. A test sets needed and clears adapter_calls before it counts.
ULONG WINAPI fake_adapters(ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES* buffer, ULONG* size) {
    ++adapter_calls;
    if (needed == 0) return ERROR_NO_DATA;
    if (*size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    // Everything lies in the caller's one buffer with the pointers leading into it, so the result
    // is valid only while that buffer lives. needed must therefore be at least the size of this
    // struct.
    struct Layout {
        IP_ADAPTER_ADDRESSES adapter;
        IP_ADAPTER_UNICAST_ADDRESS unicast;
        sockaddr_in address;
        wchar_t name[8];
    };
    auto* layout = reinterpret_cast<Layout*>(buffer);
    *layout = Layout{};
    layout->adapter.IfIndex = 7;
    layout->adapter.Luid.Value = 700;
    layout->adapter.FriendlyName = layout->name;
    // The size takes in the terminator: four units, which fit in the eight of name.
    std::memcpy(layout->name, L"LAN", sizeof(L"LAN"));
    layout->adapter.FirstUnicastAddress = &layout->unicast;
    layout->unicast.Address.lpSockaddr = reinterpret_cast<sockaddr*>(&layout->address);
    layout->unicast.Address.iSockaddrLength = sizeof(sockaddr_in);
    layout->unicast.OnLinkPrefixLength = 24;
    layout->address.sin_family = AF_INET;
    layout->address.sin_addr.s_addr = htonl(0x0A000003u);
    return NO_ERROR;
}

// Covers the sizing conversation with the adapter call: a second try with the size it was told, an
// empty list when there are no adapters, and an end to the tries when the size keeps growing.
TEST_F(WindowsAddressChange, InterfaceListGrowsItsBufferAsToldAndGivesUp) {
    helper_.get_adapters_addresses = fake_adapters;
    helper_.get_if_entry2 = [](MIB_IF_ROW2* row) -> DWORD {
        row->TransmitLinkSpeed = 25'000'000'000ull;
        return NO_ERROR;
    };
    // For 64 KiB the first call is told the size and the second succeeds, hence two calls and one
    // interface. With no adapters a single call is enough, and the result is success with an empty
    // list.
    const struct {
        ULONG needed;
        int expected, calls;
        size_t interfaces;
    } cases[] = {
        {64 * 1024, 0, 2, 1},  // more than the first try asks for
        {0, 0, 1, 0},          // no adapters at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needed);
        needed = c.needed;
        adapter_calls = 0;
        // The leftover entry must be gone afterwards, also in the case that finds no adapters.
        std::vector<Interface> interfaces{Interface{}};
        EXPECT_EQ(read_interface_list(interfaces, helper_), c.expected);
        EXPECT_EQ(adapter_calls, c.calls);
        ASSERT_EQ(interfaces.size(), c.interfaces);
    }
    std::vector<Interface> interfaces;
    needed = 64 * 1024;
    ASSERT_EQ(read_interface_list(interfaces, helper_), 0);
    EXPECT_EQ(interfaces[0].name, "LAN");
    EXPECT_EQ(interfaces[0].link_speed, 25'000'000'000ull);
    EXPECT_EQ(interfaces[0].ipv4, (std::vector<InterfaceAddress>{{0x0A000003u, 24}}));

    // Adapters that keep appearing between the calls: a bounded number of tries.
    helper_.get_adapters_addresses = [](ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES*,
                                        ULONG* size) -> ULONG {
        // Each answer asks for 1024 bytes more than was offered, so no retry can ever be large
        // enough.
        ++adapter_calls;
        *size += 1024;
        return ERROR_BUFFER_OVERFLOW;
    };
    adapter_calls = 0;
    EXPECT_EQ(read_interface_list(interfaces, helper_), -105);  // ENOBUFS
    // The first call and three retries, after which the read gives up.
    EXPECT_EQ(adapter_calls, 4);
    // The list still held the "LAN" interface from the read above; a failed read must clear it.
    EXPECT_TRUE(interfaces.empty());
}

}  // namespace

#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "netns.hpp"
#include "platform/address_change.hpp"
#include "platform/interface_list.hpp"

namespace {

using namespace lunvex::platform;
using lunvex::test::InNetns;
using lunvex::test::ip;
using lunvex::test::Netns;

constexpr InterfaceAddress kPrimary{0x0A000005u, 24};    // 10.0.0.5/24
constexpr InterfaceAddress kSecondary{0x0A000009u, 24};  // 10.0.0.9/24, same subnet
constexpr InterfaceAddress kOther{0xC0A80701u, 16};      // 192.168.7.1/16

bool address_less(const InterfaceAddress& a, const InterfaceAddress& b) {
    return a.address != b.address ? a.address < b.address : a.prefix_length < b.prefix_length;
}

std::vector<InterfaceAddress> sorted(std::vector<InterfaceAddress> addresses) {
    std::sort(addresses.begin(), addresses.end(), address_less);
    return addresses;
}

// vh0 in a namespace of the test's own with 10.0.0.5/24 (the primary of its subnet),
// 10.0.0.9/24 (a secondary of the same subnet) and 192.168.7.1/16.
class AddressChange : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lunvex::test::can_make_netns()) GTEST_SKIP() << "needs the right to make namespaces";
        host_ = std::make_unique<Netns>();
        InNetns in_host(*host_);
        ASSERT_EQ(ip({"link", "add", "vh0", "type", "veth", "peer", "name", "vc0"}), 0);
        for (const char* address : {"10.0.0.5/24", "10.0.0.9/24", "192.168.7.1/16"})
            ASSERT_EQ(ip({"addr", "add", address, "dev", "vh0"}), 0);
        index_ = if_nametoindex("vh0");
        ASSERT_NE(index_, 0u);
    }

    std::vector<InterfaceAddress> addresses() const {
        std::vector<Interface> interfaces;
        EXPECT_EQ(read_interface_list(interfaces), 0);
        const Interface* vh0 = find_interface(interfaces, index_);
        return vh0 != nullptr ? sorted(vh0->ipv4) : std::vector<InterfaceAddress>{};
    }

    std::unique_ptr<Netns> host_;
    uint32_t index_ = 0;
};

struct Case {
    const char* name;
    InterfaceAddress old;
    uint32_t replacement;
    std::vector<InterfaceAddress> expected;
};

TEST_F(AddressChange, NewAddressTakesThePrefixAndEveryOtherAddressStays) {
    const Case cases[] = {
        // Removing a primary drops its subnet's secondaries (and the new address when it lands
        // in that subnet) unless they are added again.
        {"primary, same subnet", kPrimary, 0x0A000003u, {{0x0A000003u, 24}, kSecondary, kOther}},
        {"primary, other subnet", kPrimary, 0x0A010203u, {kSecondary, {0x0A010203u, 24}, kOther}},
        {"secondary", kSecondary, 0x0A000003u, {{0x0A000003u, 24}, kPrimary, kOther}},
        {"sole address of its subnet",
         kOther,
         0xC0A80808u,
         {kPrimary, kSecondary, {0xC0A80808u, 16}}},
    };
    InNetns in_host(*host_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the starting addresses (the primary first, so that it is the primary).
        ASSERT_EQ(ip({"addr", "flush", "dev", "vh0"}), 0);
        for (const char* address : {"10.0.0.5/24", "10.0.0.9/24", "192.168.7.1/16"})
            ASSERT_EQ(ip({"addr", "add", address, "dev", "vh0"}), 0);

        EXPECT_EQ(replace_interface_address(index_, c.old, c.replacement), 0);
        EXPECT_EQ(addresses(), sorted(c.expected));
    }
}

TEST_F(AddressChange, WithoutTheRightNothingChanges) {
    InNetns in_host(*host_);
    {
        lunvex::test::WithoutNetAdmin unprivileged;
        EXPECT_EQ(replace_interface_address(index_, kPrimary, 0x0A000003u), -EPERM);
    }
    EXPECT_EQ(addresses(), sorted({kPrimary, kSecondary, kOther}));
}

TEST(MissingAddresses, KeepsTheWantedOrder) {
    const std::vector<InterfaceAddress> wanted{kOther, kPrimary, kSecondary};
    EXPECT_EQ(missing_addresses(wanted, {kPrimary}),
              (std::vector<InterfaceAddress>{kOther, kSecondary}));
    // The same address with another prefix is another address.
    EXPECT_EQ(missing_addresses({kPrimary}, {{kPrimary.address, 16}}),
              (std::vector<InterfaceAddress>{kPrimary}));
    EXPECT_TRUE(missing_addresses(wanted, wanted).empty());
}

}  // namespace

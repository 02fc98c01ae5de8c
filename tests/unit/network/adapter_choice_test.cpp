#include "network/adapter_choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using lunvex::find_adapter_holding;
using lunvex::probe_host_address;
using lunvex::platform::Interface;

const std::vector<Interface> kAdapters{
    {1, "lo", 0, {{0x7F000001u, 8}}},                                         // 127.0.0.1/8
    {2, "slow0", 9'999'999'999ull, {{0x0A000105u, 24}}},                      // 10.0.1.5
    {3, "fast0", 10'000'000'000ull, {{0x0A000005u, 24}, {0x0A000032u, 24}}},  // .5, .50
    {4, "fast1", 25'000'000'000ull, {}},
    {5, "fast2", 10'000'000'000ull, {{0x0A000032u, 24}}},  // 10.0.0.50 again
};

TEST(ProbeHostAddress, FastAdapterGivesItsFirstAddress) {
    const struct {
        uint32_t index;
        std::optional<uint32_t> expected;
    } cases[] = {
        {3, 0x0A000005u},   // exactly 10 Gbit/s, the first of two addresses
        {2, std::nullopt},  // one bit/s too slow
        {1, std::nullopt},  // no reported speed
        {4, std::nullopt},  // fast, but no IPv4 address
        {9, std::nullopt},  // no such adapter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(probe_host_address(kAdapters, c.index), c.expected);
    }
}

TEST(FindAdapterHolding, FirstAdapterInListOrderWithAnEqualText) {
    auto held = find_adapter_holding(kAdapters, "10.0.0.50");
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->index, 3u) << "a later address of an earlier adapter comes first";
    EXPECT_EQ(held->address, (lunvex::platform::InterfaceAddress{0x0A000032u, 24}));

    held = find_adapter_holding(kAdapters, "10.0.1.5");
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->index, 2u) << "speed does not matter here";

    // Texts are compared whole; an address that is local only through the route of 127/8 is
    // held by no adapter.
    for (const char* absent : {"10.0.0.", "10.0.0.500", "10.0.0.3", "127.20.0.1", ""}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(find_adapter_holding(kAdapters, absent).has_value());
    }
}

}  // namespace

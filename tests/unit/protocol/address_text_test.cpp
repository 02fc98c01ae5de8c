#include "protocol/address_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using lunvex::protocol::read_address_text;
using Octets = std::array<uint8_t, 4>;

struct Case {
    const char* text;
    std::optional<Octets> expected;
};

const Case kCases[] = {
    {"10.0.0.2", Octets{10, 0, 0, 2}},
    {"255.255.255.255", Octets{255, 255, 255, 255}},
    {"0.0.0.0", Octets{0, 0, 0, 0}},
    // What follows the fourth number is ignored, words, digits after a dot or not.
    {"10.0.0.2 more words", Octets{10, 0, 0, 2}},
    {"10.0.0.2.7", Octets{10, 0, 0, 2}},
    {"192.168.1.20x", Octets{192, 168, 1, 20}},
    // White space before each number, and so after each dot.
    {"10. 0. 0. 2", Octets{10, 0, 0, 2}},
    {" \t10.\n0.\r0.\v\f2", Octets{10, 0, 0, 2}},
    // Leading zeros are decimal, not octal.
    {"010.000.0008.0255", Octets{10, 0, 8, 255}},
    // A blank before a dot is refused.
    {"10 .0.0.2", std::nullopt},
    {"10.0.0 .2", std::nullopt},
    // Out of range, however the number is spelt.
    {"10.0.0.256", std::nullopt},
    {"256.0.0.2", std::nullopt},
    {"10.0.0.4294967298", std::nullopt},
    {"4294967306.0.0.2", std::nullopt},
    {"10.0.0.99999999999999999999999", std::nullopt},
    // Signs: scanf's %u would wrap "-246" to 10; neither sign is a digit here.
    {"-246.0.0.2", std::nullopt},
    {"+10.0.0.2", std::nullopt},
    {"10.0.0.-0", std::nullopt},
    // Fewer than four numbers, or something that is not one.
    {"10.0.0", std::nullopt},
    {"10.0.0.", std::nullopt},
    {"10.0.0. ", std::nullopt},
    {"10..0.2", std::nullopt},
    {"10,0,0,2", std::nullopt},
    {"0x0A.0.0.2", std::nullopt},
    {"", std::nullopt},
    {"camera", std::nullopt},
};

TEST(AddressText, ReadsFourOctetsByTheRule) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(read_address_text(c.text), c.expected);
    }
}

TEST(AddressText, NullTextIsRefused) {
    EXPECT_EQ(read_address_text(nullptr), std::nullopt);
}

}  // namespace

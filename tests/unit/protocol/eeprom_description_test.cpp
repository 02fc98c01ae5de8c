// The EEPROM description's pure part: value conversions, the position-based image cursor and the
// write request's payload. The reader of description files is tested in unit/files/.
#include "protocol/eeprom_description.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "LunvexClient.h"
#include "protocol/eeprom_request.hpp"

namespace eeprom = lunvex::protocol::eeprom;

namespace {

using Bytes = std::vector<uint8_t>;

// The prefix chooses the base: 0x for hexadecimal, a leading 0 for octal, else decimal. Reading
// stops at the first character that is no digit of that base, and text without a number gives 0.
// Too large a magnitude gives the maximum.
TEST(EepromConversion, UnsignedThirtyTwoBits) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // A minus sign is applied after the magnitude is read, modulo 2^32: "-20" becomes 4294967296 -
    // 20 = 4294967276 and "-4294967295" becomes 1. The magnitude of "-4294967296" no longer fits,
    // so it gives the maximum instead of wrapping to 0.
    const Case cases[] = {
        {"100", 100},
        {"0x64", 100},
        {"0X64", 100},
        {"0100", 64},
        {"  \t\n42", 42},
        {"+7", 7},
        {"12abc", 12},
        {"0x1fz", 31},
        {"089", 0},  // octal ends at the 8
        {"abc", 0},
        {"", 0},
        {"0x", 0},  // the 0 is the number, the x ends it
        {"0xg", 0},
        {"- 5", 0},
        {"167772162", 0x0A000002},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"99999999999999999999999999", 4294967295u},
        {"-1", 4294967295u},
        {"-20", 4294967276u},
        {"-0x10", 4294967280u},
        {"-4294967295", 1},
        {"-4294967296", 4294967295u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eeprom::to_unsigned32(c.text), c.value) << '"' << c.text << '"';
    }
}

// The 64-bit conversion keeps the same rule at its own width: "-1" wraps to the maximum, while
// "-99999999999999999999" gets there because its magnitude is too large. The signed conversion
// does not wrap; it stops at the nearer end of the int32_t range.
TEST(EepromConversion, UnsignedSixtyFourBitsAndSigned) {
    constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(eeprom::to_unsigned64("0x1122334455667788"), 0x1122334455667788u);
    EXPECT_EQ(eeprom::to_unsigned64("4294967296"), 4294967296u);
    EXPECT_EQ(eeprom::to_unsigned64("18446744073709551615"), kMax64);
    EXPECT_EQ(eeprom::to_unsigned64("18446744073709551616"), kMax64);
    EXPECT_EQ(eeprom::to_unsigned64("0x10000000000000000"), kMax64);
    EXPECT_EQ(eeprom::to_unsigned64("-1"), kMax64);
    EXPECT_EQ(eeprom::to_unsigned64("-99999999999999999999"), kMax64);

    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"-20", -20},
        {"200", 200},
        {"0x7f", 127},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"-2147483649", std::numeric_limits<int32_t>::min()},
        {"99999999999999999999999", 2147483647},
        {"-99999999999999999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eeprom::to_signed32(c.text), c.value) << '"' << c.text << '"';
    }
}

// Stores one value at the start of a fresh image and returns what it wrote behind the head
// word, as far as the width goes.
Bytes stored(const char* key_name, const char* text) {
    // The fill is nonzero so that zeros written as padding can be told from bytes the cursor left
    // alone.
    std::array<uint8_t, 87> image{};
    image.fill(0x5A);
    const auto* key = eeprom::find_key(key_name);
    EXPECT_NE(key, nullptr) << key_name;
    // An ASSERT cannot be used in a function that returns a value, so an unknown key is reported
    // above and yields an empty result, which also fails the caller's comparison.
    if (key == nullptr) return {};
    eeprom::ImageCursor cursor(image.data(), image.size());
    cursor.store(*key, text);
    // The cursor starts behind the four-byte head word, so one store leaves it at 4 plus the key's
    // width.
    EXPECT_EQ(cursor.filled(), 4u + key->width);
    return Bytes(image.begin() + 4, image.begin() + 4 + key->width);
}

// Numbers are converted first and then cut to the key's width, low byte first: 0x12345 in two
// bytes leaves 45 23. Signed bytes are not clamped, so 200 is stored as 0xC8, and "-2147483649"
// stops at the int32_t minimum, whose low byte is 0. Text is copied with its white space, padded
// with zeros when short and cut when long, so four characters leave no ending zero.
TEST(EepromCursor, StoresEachKindWithItsWidth) {
    EXPECT_EQ(stored("exposure_ms", "0x64"), (Bytes{0x64, 0, 0, 0}));
    EXPECT_EQ(stored("local_mac_high", "0x12345"), (Bytes{0x45, 0x23}));
    EXPECT_EQ(stored("gain_flag", "0x1FF"), (Bytes{0xFF}));
    EXPECT_EQ(stored("local_ip", "167772162"), (Bytes{2, 0, 0, 10}));
    EXPECT_EQ(stored("serial_number", "0x0102030405060708"), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(stored("max_sensor_temperature", "-20"), (Bytes{0xEC}));
    EXPECT_EQ(stored("max_sensor_temperature", "200"), (Bytes{0xC8}));
    EXPECT_EQ(stored("min_sensor_temperature", "-2147483649"), (Bytes{0x00}));
    EXPECT_EQ(stored("manufacturer", "AB"), (Bytes{'A', 'B', 0, 0}));
    EXPECT_EQ(stored("camera_family", "ABCDE"), (Bytes{'A', 'B', 'C', 'D'}));
    EXPECT_EQ(stored("name", " A\n"), (Bytes{' ', 'A', '\n', 0}));
    EXPECT_EQ(stored("name", ""), (Bytes{0, 0, 0, 0}));
}

// Names match exactly: another case, a trailing blank or an empty name finds nothing.
TEST(EepromCursor, KeyTableCoversTheImageInOrder) {
    EXPECT_EQ(eeprom::find_key("Local_ip"), nullptr);
    EXPECT_EQ(eeprom::find_key("local_ip "), nullptr);
    EXPECT_EQ(eeprom::find_key(""), nullptr);
    const struct {
        const char* name;
        uint8_t width;
    } spot_checks[] = {{"local_mac_low", 4},
                       {"serial_number", 8},
                       {"liquid_cooling", 1},
                       {"sfp_rx_power_low_count", 2},
                       {"factory_offset_correction", 2}};
    for (const auto& check : spot_checks) {
        const auto* key = eeprom::find_key(check.name);
        ASSERT_NE(key, nullptr) << check.name;
        EXPECT_EQ(key->width, check.width) << check.name;
    }
}

// The buffer is larger than the 87 bytes the cursor is told of, so a write past the capacity would
// land in bytes the test can inspect.
TEST(EepromCursor, NeverWritesPastItsCapacity) {
    std::array<uint8_t, 100> buffer{};
    buffer.fill(0xAA);
    eeprom::ImageCursor cursor(buffer.data(), 87);
    const auto& counter = *eeprom::find_key("fpga_overtemp_count");  // 2 bytes
    const auto& serial = *eeprom::find_key("serial_number");         // 8 bytes
    // 4 + 39 * 2 = 82, which leaves five bytes, too few for the eight of the serial number.
    for (int i = 0; i < 39; ++i) cursor.store(counter, "0x1111");    // up to offset 82
    EXPECT_EQ(cursor.filled(), 82u);
    cursor.store(serial, "1");  // does not fit: it and everything after it is ignored
    // Two bytes would still fit at offset 82, but fields are placed by position, so storing on
    // after a skipped one would put them at wrong offsets.
    cursor.store(counter, "0x2222");
    EXPECT_EQ(cursor.filled(), 82u);
    for (size_t i = 82; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA) << i;

    // A new cursor starts again behind the head word: 4 + 41 * 2 = 86, and the one-byte key then
    // fills the image to exactly 87. The next store must change neither the last byte nor the one
    // behind it.
    eeprom::ImageCursor exact(buffer.data(), 87);
    for (int i = 0; i < 41; ++i) exact.store(counter, "1");
    exact.store(*eeprom::find_key("gain_flag"), "3");  // the last byte of the image
    EXPECT_EQ(exact.filled(), 87u);
    exact.store(*eeprom::find_key("gain_flag"), "4");
    EXPECT_EQ(exact.filled(), 87u);
    EXPECT_EQ(buffer[86], 3);
    EXPECT_EQ(buffer[87], 0xAA);
}

// A zero first argument is told apart from a mismatch: it gives LUNVEX_EINVAL although it differs
// from the second as well.
TEST(EepromRequest, GuardKeyAndPayloadLayout) {
    EXPECT_EQ(eeprom::check_guard_key(0, 0x5EC0A7E1u), LUNVEX_EINVAL);
    EXPECT_EQ(eeprom::check_guard_key(0x5EC0A7E0u, 0x5EC0A7E1u), LUNVEX_EREFUSED);
    EXPECT_EQ(eeprom::check_guard_key(0x5EC0A7E1u, 0x5EC0A7E1u), 0);

    lunvex_eeprom_record record{};
    record.local_mac_low = 0x44332211u;
    record.sfp_rx_power_low_count = 0xBBAA;
    // The payload is the first argument, the record and the last argument, with numbers low byte
    // first: 4 + 83 + 4 = 91 bytes, the size the command table demands for kWriteEeprom. The
    // record's last field thus lies at offsets 85 and 86, right before the closing word.
    const auto payload = eeprom::write_payload(0x04030201u, record, 0xD4C3B2A1u);
    ASSERT_EQ(payload.size(), 91u);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 8),
              (Bytes{1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(Bytes(payload.begin() + 85, payload.end()),
              (Bytes{0xAA, 0xBB, 0xA1, 0xB2, 0xC3, 0xD4}));
}

}  // namespace

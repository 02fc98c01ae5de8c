/*
 * Turns names and texts into the bytes of a properties image. find_key looks a name up in a fixed
 * table that gives its width and conversion, and ImageCursor::store converts the text and writes
 * it at the cursor. The position comes from the widths stored so far, not from the key, so the
 * caller must store the keys in table order without gaps. Number texts go through parse_number,
 * and the to_ functions then apply the limits of their own types.
 */
#include "eeprom_description.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "byte_order.hpp"
#include "properties_image.hpp"

namespace lunvex::protocol::eeprom {

namespace {

using C = Conversion;

// In the order of the properties image; the widths add up to the 83 bytes behind the head word.
constexpr std::array<DescriptionKey, 37> kKeys{{
    {"local_mac_low", 4, C::unsigned32},
    {"local_mac_high", 2, C::unsigned32},
    {"local_ip", 4, C::unsigned32},
    {"host_ip", 4, C::unsigned32},
    {"pixel_data_cam_port", 2, C::unsigned32},
    {"pixel_data_host_port", 2, C::unsigned32},
    {"commands_cam_port", 2, C::unsigned32},
    {"commands_host_port", 2, C::unsigned32},
    {"factory_offset_correction", 2, C::unsigned32},
    {"exposure_ms", 4, C::unsigned32},
    {"exposure_delay_ms", 2, C::unsigned32},
    {"black_level", 2, C::unsigned32},
    {"gain", 2, C::unsigned32},
    {"gain_flag", 1, C::unsigned32},
    {"exposure_speed", 1, C::unsigned32},
    {"has_trigger", 1, C::unsigned32},
    {"serial_number", 8, C::unsigned64},
    {"manufacturer", 4, C::characters},
    {"camera_family", 4, C::characters},
    {"name", 4, C::characters},
    {"image_sensor", 2, C::unsigned32},
    {"main_board_version", 1, C::unsigned32},
    {"power_board_version", 1, C::unsigned32},
    {"carrier_board_version", 1, C::unsigned32},
    {"mechanical_hw_version", 1, C::unsigned32},
    {"liquid_cooling", 1, C::unsigned32},
    {"max_sensor_temperature", 1, C::signed32},
    {"min_sensor_temperature", 1, C::signed32},
    {"max_fpga_temperature", 1, C::signed32},
    {"fpga_overtemp_count", 2, C::unsigned32},
    {"cooling_enable_count", 2, C::unsigned32},
    {"cooling_disable_count", 2, C::unsigned32},
    {"voltage_fault_count", 2, C::unsigned32},
    {"fans_fault_count", 2, C::unsigned32},
    {"sfp_temperature_warning_count", 2, C::unsigned32},
    {"sfp_rx_power_high_count", 2, C::unsigned32},
    {"sfp_rx_power_low_count", 2, C::unsigned32},
}};

constexpr size_t total_width() {
    size_t sum = 0;
    for (const auto& key : kKeys) sum += key.width;
    return sum;
}
// A width changed or a row dropped in the table stops the build here, but two rows swapped keep
// the sum and pass.
static_assert(kHeadWordSize + total_width() == kPropertiesImageSize);

// What the text holds as a number: its magnitude (saturated at 2^64 - 1), whether it went
// beyond 64 bits, and its sign.
struct ParsedNumber {
    uint64_t magnitude = 0;
    bool beyond_64_bits = false;
    bool negative = false;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above every base in use, so a character that is no digit ends the number.
    return 99;
}

// Takes blanks, one sign and a prefix that sets the base, then digits up to the first character
// that is none; without digits the result is 0. So " -0x1F" gives 31 and negative, "010" gives 8,
// and "08" gives 0 because 8 is no octal digit.
ParsedNumber parse_number(std::string_view text) {
    ParsedNumber number;
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        number.negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && text[i] == '0') {
        base = 8;
        // "0x" without a hex digit behind it is the number 0 followed by an x.
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            digit_value(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (; i < text.size(); ++i) {
        const int digit = digit_value(text[i]);
        if (digit >= static_cast<int>(base)) break;
        const auto d = static_cast<uint64_t>(digit);
        // Dividing avoids a product that wraps. In base 10, after 1844674407370955161, a digit 5
        // still fits and a 6 does not. Once saturated, the magnitude exceeds this bound for each
        // further digit and stays at the maximum.
        if (number.magnitude > (kMax - d) / base) {
            number.beyond_64_bits = true;
            number.magnitude = kMax;
        } else if (!number.beyond_64_bits) {
            number.magnitude = number.magnitude * base + d;
        }
    }
    return number;
}

}  // namespace

// The result points into the constant table and stays valid; an unknown name gives null.
const DescriptionKey* find_key(std::string_view name) {
    const auto it = std::find_if(kKeys.begin(), kKeys.end(),
                                 [name](const DescriptionKey& key) { return key.name == name; });
    return it == kKeys.end() ? nullptr : &*it;
}

uint32_t to_unsigned32(std::string_view text) {
    const ParsedNumber number = parse_number(text);
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    // The limit applies to the magnitude, before the sign: "-1" wraps to 4294967295, and
    // "-4294967297" saturates to the same value.
    if (number.beyond_64_bits || number.magnitude > kMax) return kMax;
    const auto value = static_cast<uint32_t>(number.magnitude);
    return number.negative ? static_cast<uint32_t>(0u - value) : value;
}

uint64_t to_unsigned64(std::string_view text) {
    const ParsedNumber number = parse_number(text);
    if (number.beyond_64_bits) return std::numeric_limits<uint64_t>::max();
    return number.negative ? 0u - number.magnitude : number.magnitude;
}

int32_t to_signed32(std::string_view text) {
    const ParsedNumber number = parse_number(text);
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (number.negative) {
        // The negative side reaches one further, to 2147483648. The negation below is done in 64
        // bits because that magnitude does not fit an int32_t.
        if (number.beyond_64_bits || number.magnitude > kMax + 1) {
            return std::numeric_limits<int32_t>::min();
        }
        return static_cast<int32_t>(-static_cast<int64_t>(number.magnitude));
    }
    if (number.beyond_64_bits || number.magnitude > kMax) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(number.magnitude);
}

ImageCursor::ImageCursor(uint8_t* image, size_t capacity)
    : image_(image), capacity_(capacity), cursor_(std::min(kHeadWordSize, capacity)) {}

void ImageCursor::store(const DescriptionKey& key, std::string_view text) {
    // full_ is never cleared here: after one field that does not fit, narrower ones are refused
    // too, as they would land in its place. The cursor never passes capacity_, so the subtraction
    // cannot wrap.
    if (full_ || key.width > capacity_ - cursor_) {
        full_ = true;
        return;
    }
    uint8_t* at = image_ + cursor_;
    switch (key.conversion) {
        case Conversion::unsigned32: {
            // The low 8, 16 or 32 bits, least significant byte first.
            const uint32_t value = to_unsigned32(text);
            // Saturation is at 32 bits, not at the field's width: "70000" in a 2-byte field leaves
            // 4464, stored as 0x70, 0x11.
            for (size_t i = 0; i < key.width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
            break;
        }
        case Conversion::unsigned64:
            // Writes eight bytes whatever key.width says, so a row with this conversion must be 8
            // wide.
            wire::store_le<uint64_t>(at, to_unsigned64(text));
            break;
        case Conversion::signed32:
            // Writes one byte in two's complement: "-10" is stored as 0xF6.
            at[0] = static_cast<uint8_t>(static_cast<uint32_t>(to_signed32(text)));
            break;
        case Conversion::characters:
            // Short text is padded with zero bytes; text that fills the width or exceeds it is cut
            // there and has no terminator.
            std::memset(at, 0, key.width);
            std::memcpy(at, text.data(), std::min<size_t>(key.width, text.size()));
            break;
    }
    cursor_ += key.width;
}

}  // namespace lunvex::protocol::eeprom

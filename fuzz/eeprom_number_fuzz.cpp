// The description's number conversions against the C library's base-0 conversions: strtoull
// for the 64-bit values, strtoll (saturated to 32 bits) for the signed ones, and for the 32-bit
// unsigned ones strtoull's magnitude, saturated at 2^32 - 1, negated modulo 2^32 for a minus.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz_check.hpp"
#include "protocol/eeprom_description.hpp"

using namespace lunvex::protocol::eeprom;

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

uint64_t expected_unsigned64(const std::string& text) {
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 0);
    return errno == ERANGE ? std::numeric_limits<uint64_t>::max() : value;
}

int32_t expected_signed32(const std::string& text) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 0);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

uint32_t expected_unsigned32(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // After the sign only the number itself may follow; strtoull would skip a second run of
    // blanks or take a second sign.
    if (i >= text.size() || is_space(text[i]) || text[i] == '+' || text[i] == '-') return 0;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text.c_str() + i, nullptr, 0);
    if (errno == ERANGE || magnitude > std::numeric_limits<uint32_t>::max()) {
        return std::numeric_limits<uint32_t>::max();
    }
    const auto value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The C library reads up to the first zero byte, and so does the XML text this stands for.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(to_unsigned64(text) == expected_unsigned64(text));
    FUZZ_CHECK(to_signed32(text) == expected_signed32(text));
    FUZZ_CHECK(to_unsigned32(text) == expected_unsigned32(text));
    return 0;
}

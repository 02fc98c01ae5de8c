#include "address_text.hpp"

namespace lunvex::protocol {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one number at `cursor` and moves past it; empty when there is no digit or the value
// exceeds 255. Digits keep being consumed past 255 only to reach the verdict.
std::optional<uint8_t> read_octet(const char*& cursor) {
    while (is_blank(*cursor)) ++cursor;
    if (!is_digit(*cursor)) return std::nullopt;
    unsigned value = 0;
    for (; is_digit(*cursor); ++cursor) {
        value = value * 10u + static_cast<unsigned>(*cursor - '0');
        if (value > 255u) return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<std::array<uint8_t, 4>> read_address_text(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::array<uint8_t, 4> octets{};
    const char* cursor = text;
    for (size_t i = 0; i < octets.size(); ++i) {
        if (i > 0 && *cursor++ != '.') return std::nullopt;
        const auto octet = read_octet(cursor);
        if (!octet) return std::nullopt;
        octets[i] = *octet;
    }
    return octets;
}

}  // namespace lunvex::protocol

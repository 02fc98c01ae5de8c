#include "checked_number.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lunvex::camsim {
namespace {

constexpr const char* kEmpty = "a value is needed";

std::string range_text(double low, double high) {
    char text[96];
    std::snprintf(text, sizeof text, "out of range (%g to %g)", low, high);
    return text;
}

std::string range_text(uint64_t low, uint64_t high) {
    return "out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
}

// strtoull and strtod skip leading blanks and take a plus sign (strtoull even a minus, and
// wraps it); an operator's value has none of them.
bool odd_start(std::string_view text, bool minus_allowed) {
    const char first = text.front();
    return std::isspace(static_cast<unsigned char>(first)) || first == '+' ||
           (first == '-' && !minus_allowed);
}

}  // namespace

std::optional<uint64_t> read_unsigned(std::string_view text, Range<uint64_t> range,
                                      std::string& why) {
    if (text.empty()) {
        why = kEmpty;
        return std::nullopt;
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    if (odd_start(text, false) || end == copy.c_str() || *end != '\0') {
        why = "not a whole number";
        return std::nullopt;
    }
    if (errno == ERANGE || value < range.low || value > range.high) {
        why = range_text(range.low, range.high);
        return std::nullopt;
    }
    return value;
}

std::optional<double> read_real(std::string_view text, Range<double> range, std::string& why) {
    if (text.empty()) {
        why = kEmpty;
        return std::nullopt;
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (odd_start(text, true) || end == copy.c_str() || *end != '\0' || !std::isfinite(value) ||
        copy.find_first_of("xXnN") != std::string::npos) {
        // Hexadecimal floats, "inf" and "nan" are C's, not an operator's.
        why = errno == ERANGE ? range_text(range.low, range.high) : "not a number";
        return std::nullopt;
    }
    if (errno == ERANGE || value < range.low || value > range.high) {
        why = range_text(range.low, range.high);
        return std::nullopt;
    }
    return value;
}

std::string refusal(std::string_view name, std::string_view value, const std::string& why) {
    if (value.empty()) return std::string(name) + ": " + kEmpty;
    return std::string(name) + ": '" + std::string(value) + "' is " + why;
}

}  // namespace lunvex::camsim

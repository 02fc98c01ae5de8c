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

// What the C library's conversion `convert` reads from `text`, and whether it read the whole
// text and stayed in the type's range; empty with `why` set for an empty text.
template <typename T>
struct Converted {
    T value;
    bool whole;
    bool out_of_range;
};

template <typename T, typename Convert>
std::optional<Converted<T>> convert_text(std::string_view text, std::string& why, Convert convert) {
    if (text.empty()) {
        why = kEmpty;
        return std::nullopt;
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const T value = convert(copy.c_str(), &end);
    return Converted<T>{value, end != copy.c_str() && *end == '\0', errno == ERANGE};
}

template <typename T, typename Value>
std::optional<T> within(const Converted<Value>& read, Range<T> range, std::string& why) {
    if (read.out_of_range || read.value < range.low || read.value > range.high) {
        why = range_text(range.low, range.high);
        return std::nullopt;
    }
    return static_cast<T>(read.value);
}

}  // namespace

std::optional<uint64_t> read_unsigned(std::string_view text, Range<uint64_t> range,
                                      std::string& why) {
    const auto read = convert_text<unsigned long long>(
        text, why, [](const char* from, char** end) { return std::strtoull(from, end, 0); });
    if (!read) return std::nullopt;
    if (odd_start(text, false) || !read->whole) {
        why = "not a whole number";
        return std::nullopt;
    }
    return within(*read, range, why);
}

std::optional<double> read_real(std::string_view text, Range<double> range, std::string& why) {
    const auto read = convert_text<double>(
        text, why, [](const char* from, char** end) { return std::strtod(from, end); });
    if (!read) return std::nullopt;
    if (odd_start(text, true) || !read->whole || !std::isfinite(read->value) ||
        text.find_first_of("xXnN") != std::string_view::npos) {
        // Hexadecimal floats, "inf" and "nan" are C's, not an operator's.
        why = read->out_of_range ? range_text(range.low, range.high) : "not a number";
        return std::nullopt;
    }
    return within(*read, range, why);
}

std::string refusal(std::string_view name, std::string_view value, const std::string& why) {
    if (value.empty()) return std::string(name) + ": " + kEmpty;
    return std::string(name) + ": '" + std::string(value) + "' is " + why;
}

}  // namespace lunvex::camsim

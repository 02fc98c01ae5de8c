// Numbers typed by an operator: the whole text must be the number and it must lie in range,
// so that "fast", "12abc", "-1" or "1e400" are refused instead of read as 0 or wrapped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lunvex::camsim {

template <typename T>
struct Range {
    T low;
    T high;
};

// A whole number, decimal or 0x hexadecimal. Empty with `why` set when refused.
std::optional<uint64_t> read_unsigned(std::string_view text, Range<uint64_t> range,
                                      std::string& why);
// A finite decimal number.
std::optional<double> read_real(std::string_view text, Range<double> range, std::string& why);

// "name: why" for a refused value, with the value quoted.
std::string refusal(std::string_view name, std::string_view value, const std::string& why);

}  // namespace lunvex::camsim

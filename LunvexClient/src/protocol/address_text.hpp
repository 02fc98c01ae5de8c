// Reading an IPv4 address text given by the application, e.g. to store in the camera.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace lunvex::protocol {

// Reads four decimal numbers joined by single dots, first octet first ("10.0.0.2" gives
// 10, 0, 0, 2). Each number may be preceded by white space (so a blank may follow a dot, but
// none may stand before one) and must be at most 255; leading zeros count as decimal. What
// follows the fourth number is ignored. A sign is refused, and so is a number of any length
// above 255: scanf's %u would take "-246" or "4294967306" and wrap them to 10.
// Empty for a null text or anything else.
std::optional<std::array<uint8_t, 4>> read_address_text(const char* text);

}  // namespace lunvex::protocol

// The link speed a Linux driver reports for an interface through ethtool, in bits per second.
#pragma once

#include <cstdint>

namespace lunvex::platform {

// Turns the driver's figure in Mbit/s into bit/s; "unknown" (all ones) and 0 give 0, which
// counts as slower than any real link.
uint64_t link_speed_from_megabits(uint32_t megabits);

// Asks the driver of interface `name` through `socket_fd` (any IPv4 socket of the same network
// namespace); 0 when the driver reports no speed.
uint64_t read_link_speed(int socket_fd, const char* name);

}  // namespace lunvex::platform

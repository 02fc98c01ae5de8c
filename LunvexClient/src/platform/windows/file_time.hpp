// The system clock's FILETIME ticks as the layer's time, a pure function for its test.
#pragma once

#include <cstdint>

namespace lunvex::platform {

// Ticks of 100 ns since 1601-01-01 UTC as microseconds since 1970-01-01 UTC, truncated; 0 for a
// time before 1970.
uint64_t unix_time_us_from_file_time(uint64_t ticks);

}  // namespace lunvex::platform

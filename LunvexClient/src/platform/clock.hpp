// The host's precise system clock.
#pragma once

#include <cstdint>

namespace lunvex::platform {

// Microseconds since 1970-01-01 00:00:00 UTC, truncated.
uint64_t unix_time_us();

// Sleeps the calling thread for the given milliseconds (the interface's fixed pauses).
void pause_ms(unsigned milliseconds);

}  // namespace lunvex::platform

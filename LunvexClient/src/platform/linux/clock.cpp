#include "clock.hpp"

#include <ctime>

namespace lunvex::platform {

uint64_t unix_time_us() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace lunvex::platform

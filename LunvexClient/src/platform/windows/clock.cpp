#include "clock.hpp"

#include <windows.h>

#include "file_time.hpp"

namespace lunvex::platform {

namespace {

// 1970-01-01 in FILETIME ticks: 369 years of 100 ns ticks after 1601-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000u;

}  // namespace

uint64_t unix_time_us_from_file_time(uint64_t ticks) {
    return ticks < kUnixEpochTicks ? 0 : (ticks - kUnixEpochTicks) / 10u;
}

uint64_t unix_time_us() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return unix_time_us_from_file_time((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

}  // namespace lunvex::platform

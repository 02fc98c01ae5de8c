// Conversions between the camera's values and the ones INDI clients see. Pure functions, so
// that each is tested with literal cases and the driver stays a thin layer over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "LunvexClient.h"

namespace lunvex::indi {

// "time-out (-138)": a status of the library in words, for the messages clients show.
std::string describe_status(int32_t status);

// The gain in decibels that the camera's configuration holds: the inverse of the library's
// setter (flag 1 adds 9.8 dB to what the register holds), to a tenth of a decibel.
double gain_db_from_config(uint8_t gain_flag, uint16_t gain_register);

// The camera's set point for a temperature a client asks for: whole degrees, rounded, within
// the -20 to 20 degrees the camera takes; nothing outside them.
std::optional<int16_t> camera_setpoint(double celsius);

// "2026-12-30T18:00:00.250" (a trailing Z allowed, fractions to the microsecond) as
// microseconds since 1970 UTC; nothing for any other text or an impossible date.
std::optional<int64_t> parse_utc_time_us(std::string_view text);

// Microseconds since 1970 UTC as "2026-12-30T18:00:00.250000", as FITS dates are written.
std::string utc_text_from_us(uint64_t microseconds);

// One of the camera's alarm flags: the name of its INDI light, its label, its byte.
struct AlarmFlag {
    const char* name;
    const char* label;
    size_t offset;
};
std::span<const AlarmFlag> alarm_flags();

}  // namespace lunvex::indi

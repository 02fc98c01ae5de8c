// The camera's exposure configuration as it travels in commands (4, 3) and (4, 2), and the
// conversions from the caller's units (seconds, tenths of a decibel) to the camera's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "LunvexClient.h"
#include "LunvexClientExtensions.h"
#include "commands.hpp"

namespace lunvex::protocol {

// A (4, 3) reply carries at least the 13 bytes of the configuration; a (4, 2) request carries
// the first 12 (the exposure state is the camera's to report, never the host's to set).
constexpr size_t kExposureConfigSize = commands::kReadExposureConfig.reply_minimum;
constexpr size_t kExposureRequestSize = fixed_size(commands::kWriteExposureConfig.request);
using ExposureRequest = std::array<uint8_t, kExposureRequestSize>;

constexpr uint32_t kMaxExposureSpeed = LUNVEX_EXPOSURE_SPEED_MAX;
constexpr uint16_t kMaxGainTenthsDb = LUNVEX_GAIN_TENTHS_DB_MAX;
constexpr uint16_t kMaxBlackLevel = LUNVEX_BLACK_LEVEL_MAX;

// Decodes the first 13 bytes of a (4, 3) reply payload.
lunvex_exposure_config exposure_config_from_payload(const uint8_t* payload);

// The (4, 2) payload: the first 12 bytes of the configuration.
ExposureRequest exposure_request(const lunvex_exposure_config& config);

// Seconds to whole milliseconds, halfway cases away from zero. Values beyond the signed 32-bit
// range saturate and a NaN gives 0: the camera takes whatever arrives, but the conversion
// itself must stay defined for any double a caller passes.
int32_t milliseconds_from_seconds(double seconds);

// The verdict on set_exposure's arguments before anything is sent: -22 for a speed above 2,
// -1 for speed 0 with a time that is not at least 0.1 s (NaN included), else 0.
int32_t check_exposure_arguments(uint32_t speed, double exposure_seconds);

// Applies set_exposure's three values to a configuration read from the camera; the delay keeps
// the low 16 bits of its millisecond count.
void apply_exposure(lunvex_exposure_config& config, uint32_t speed, double exposure_seconds,
                    double delay_seconds);

struct GainSetting {
    uint16_t gain = 0;      // the register value, 0 to LUNVEX_GAIN_REGISTER_MAX
    uint8_t gain_flag = 0;  // 1 from 9.8 dB on: the register then holds the part above it
};

// The register value for a gain in tenths of a decibel: 4095 * (1 - 10^(-x / 200)), evaluated
// in single precision as the camera's firmware expects it, rounded half away from zero and
// clamped to 0..LUNVEX_GAIN_REGISTER_MAX (its inverse is lunvex_gain_tenths_db). Defined for every
// 16-bit input; callers refuse values above 360.
GainSetting gain_setting(uint16_t gain_tenths_db);

}  // namespace lunvex::protocol

#include "exposure_codec.hpp"

#include <cmath>
#include <limits>

#include "byte_order.hpp"

namespace lunvex::protocol {
namespace {
constexpr size_t kExposureMsOffset = 0;
constexpr size_t kDelayOffset = 4;
constexpr size_t kBlackLevelOffset = 6;
constexpr size_t kGainOffset = 8;
constexpr size_t kGainFlagOffset = 10;
constexpr size_t kSpeedOffset = 11;
constexpr size_t kStateOffset = 12;

constexpr uint16_t kGainFlagThreshold = LUNVEX_GAIN_FLAG_TENTHS_DB;
constexpr long kMaxGainRegister = LUNVEX_GAIN_REGISTER_MAX;
constexpr float kRegisterFull = LUNVEX_GAIN_REGISTER_FULL;
// Speed 0's shortest time in seconds; 100 / 1000.0 is the same double as 0.1.
constexpr double kShortestSpeed0Seconds = LUNVEX_SPEED0_SHORTEST_MS / 1000.0;
}  // namespace

lunvex_exposure_config exposure_config_from_payload(const uint8_t* payload) {
    lunvex_exposure_config config{};
    config.exposure_ms = wire::load_le<uint32_t>(payload + kExposureMsOffset);
    config.exposure_delay_ms = wire::load_le<uint16_t>(payload + kDelayOffset);
    config.black_level = wire::load_le<uint16_t>(payload + kBlackLevelOffset);
    config.gain = wire::load_le<uint16_t>(payload + kGainOffset);
    config.gain_flag = payload[kGainFlagOffset];
    config.exposure_speed = payload[kSpeedOffset];
    config.exposure_state = payload[kStateOffset];
    return config;
}

ExposureRequest exposure_request(const lunvex_exposure_config& config) {
    ExposureRequest request{};
    wire::store_le<uint32_t>(request.data() + kExposureMsOffset, config.exposure_ms);
    wire::store_le<uint16_t>(request.data() + kDelayOffset, config.exposure_delay_ms);
    wire::store_le<uint16_t>(request.data() + kBlackLevelOffset, config.black_level);
    wire::store_le<uint16_t>(request.data() + kGainOffset, config.gain);
    request[kGainFlagOffset] = config.gain_flag;
    request[kSpeedOffset] = config.exposure_speed;
    return request;
}

int32_t milliseconds_from_seconds(double seconds) {
    const double rounded = std::round(seconds * 1000.0);
    if (std::isnan(rounded)) return 0;
    // Both limits are exact in a double, so the comparisons decide before any conversion.
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    if (rounded >= kHigh) return std::numeric_limits<int32_t>::max();
    if (rounded <= kLow) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

int32_t check_exposure_arguments(uint32_t speed, double exposure_seconds) {
    if (speed > kMaxExposureSpeed) return LUNVEX_EINVAL;
    // Written as "not at least" so that a NaN is refused too.
    if (speed == LUNVEX_SPEED_0 && !(exposure_seconds >= kShortestSpeed0Seconds)) {
        return LUNVEX_EREFUSED;
    }
    return 0;
}

void apply_exposure(lunvex_exposure_config& config, uint32_t speed, double exposure_seconds,
                    double delay_seconds) {
    // A negative time travels as its two's complement, as the camera has always received it.
    config.exposure_ms = static_cast<uint32_t>(milliseconds_from_seconds(exposure_seconds));
    config.exposure_delay_ms =
        static_cast<uint16_t>(static_cast<uint32_t>(milliseconds_from_seconds(delay_seconds)));
    config.exposure_speed = static_cast<uint8_t>(speed);
}

GainSetting gain_setting(uint16_t gain_tenths_db) {
    GainSetting setting;
    setting.gain_flag = gain_tenths_db >= kGainFlagThreshold ? 1 : 0;
    const uint16_t x = setting.gain_flag != 0
                           ? static_cast<uint16_t>(gain_tenths_db - kGainFlagThreshold)
                           : gain_tenths_db;
    const float e = static_cast<float>(x) * -0.005f;
    const float p = std::pow(10.0f, e);
    const float v = std::fma(-kRegisterFull, p, kRegisterFull);
    long rounded = std::lround(v);
    if (rounded < 0) rounded = 0;
    if (rounded > kMaxGainRegister) rounded = kMaxGainRegister;
    setting.gain = static_cast<uint16_t>(rounded);
    return setting;
}

}  // namespace lunvex::protocol

#include "camera_units.hpp"

#include <algorithm>
#include <cmath>

namespace lunvex::tool {
namespace {

constexpr double kRegisterFull = 4095.0;
// A register of 4095 would be an infinite gain; the largest value short of it stands for it.
constexpr uint16_t kRegisterLargest = 4094;
constexpr double kFlagTenths = 98.0;

}  // namespace

double gain_db(const lunvex_exposure_config& config) {
    const double share = std::min(config.gain, kRegisterLargest) / kRegisterFull;
    const double tenths =
        -200.0 * std::log10(1.0 - share) + (config.gain_flag != 0 ? kFlagTenths : 0.0);
    return std::round(tenths) / 10.0;
}

const char* speed_key(uint8_t speed) {
    switch (speed) {
        case 0:
            return "speed0";
        case 1:
            return "normal";
        case 2:
            return "fast";
        default:
            return "unknown";
    }
}

std::string speed_words(uint8_t speed) {
    const std::string number = "(speed " + std::to_string(speed) + ")";
    switch (speed) {
        case 0:
            return "the camera's third mode, exposures of 0.1 s or more " + number;
        case 1:
            return "normal mode, one start per frame " + number;
        case 2:
            return "fast mode, frames until stopped " + number;
        default:
            return "a mode the camera does not document " + number;
    }
}

}  // namespace lunvex::tool

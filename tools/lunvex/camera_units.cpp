/*
 * Turns the exposure configuration's gain and speed codes into decibels, a fixed key for scripts
 * and a phrase for people; the functions keep no state.
 */
#include "camera_units.hpp"

#include <cmath>

#include "LunvexClientExtensions.h"

namespace lunvex::tool {

double gain_db(const lunvex_exposure_config& config) {
    // The library call yields tenths of a decibel, so rounding comes before the division: 123.4
    // tenths become 123, then 12.3 dB.
    return std::round(lunvex_gain_tenths_db(config.gain, config.gain_flag)) / 10.0;
}

const char* speed_key(uint8_t speed) {
    switch (speed) {
        case LUNVEX_SPEED_0:
            return "speed0";
        case LUNVEX_SPEED_NORMAL:
            return "normal";
        case LUNVEX_SPEED_FAST:
            return "fast";
        default:
            return "unknown";
    }
}

std::string speed_words(uint8_t speed) {
    // std::to_string promotes the byte to int, so speed 1 prints as a digit, not as a control
    // character.
    const std::string number = "(speed " + std::to_string(speed) + ")";
    switch (speed) {
        case LUNVEX_SPEED_0:
            return "the camera's third mode, exposures of 0.1 s or more " + number;
        case LUNVEX_SPEED_NORMAL:
            return "normal mode, one start per frame " + number;
        case LUNVEX_SPEED_FAST:
            return "fast mode, frames until stopped " + number;
        default:
            return "a mode the camera does not document " + number;
    }
}

}  // namespace lunvex::tool

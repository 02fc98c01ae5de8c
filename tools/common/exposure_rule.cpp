#include "exposure_rule.hpp"

#include <charconv>
#include <cmath>

namespace lunvex::rules {
namespace {

// A product seconds * 1000 within this of a whole millisecond is that millisecond: the double
// nearest to a decimal time such as 0.1 s is not exactly a thousandth of an integer.
constexpr double kExactWithinMs = 1e-6;

ExposureChoice refused(double seconds, const std::string& why) {
    ExposureChoice choice;
    choice.text = given_seconds_text(seconds) + " s " + why;
    return choice;
}

}  // namespace

std::string seconds_text(uint32_t milliseconds) {
    std::string text = std::to_string(milliseconds / 1000);
    uint32_t fraction = milliseconds % 1000;
    if (fraction == 0) return text;
    std::string digits = std::to_string(1000 + fraction).substr(1);  // three digits
    while (digits.back() == '0') digits.pop_back();
    return text + "." + digits;
}

std::string given_seconds_text(double seconds) {
    if (std::isnan(seconds)) return "nan";
    if (std::isinf(seconds)) return seconds > 0 ? "inf" : "-inf";
    // Positional where a person writes times so; beyond, the exponent form rather than
    // hundreds of digits.
    const double magnitude = std::fabs(seconds);
    const bool positional = magnitude == 0 || (magnitude >= 1e-9 && magnitude < 1e16);
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, seconds,
                      positional ? std::chars_format::fixed : std::chars_format::scientific);
    return std::string(text, result.ptr);
}

ExposureChoice choose_exposure(double seconds, uint32_t speed) {
    if (!std::isfinite(seconds)) return refused(seconds, "is no exposure time");
    const std::string longest = seconds_text(kLongestExposureMs);
    if (seconds < 0) return refused(seconds, "is below 0 s, the shortest exposure (a bias frame)");
    const double exact_ms = seconds * 1000.0;
    // Halfway cases upwards, as the library rounds (away from zero) for the times it sends.
    const double nearest_ms = std::floor(exact_ms + 0.5);
    if (nearest_ms > kLongestExposureMs) {
        return refused(seconds, "is above " + longest + " s, the longest exposure");
    }
    const auto milliseconds = static_cast<uint32_t>(nearest_ms);
    if (speed == LUNVEX_SPEED_0 && milliseconds < kShortestSpeed0ExposureMs) {
        ExposureChoice choice =
            refused(seconds, "is below " + seconds_text(kShortestSpeed0ExposureMs) +
                                 " s, the shortest exposure at exposure speed 0");
        choice.below_speed0_minimum = true;
        return choice;
    }
    if (milliseconds == 0 && seconds > 0) {
        return refused(seconds, "lies between the camera's exposures of 0 s (a bias frame) and " +
                                    seconds_text(kExposureStepMs) + " s; give one of them");
    }
    ExposureChoice choice;
    choice.exposure_ms = milliseconds;
    if (std::fabs(exact_ms - nearest_ms) <= kExactWithinMs) {
        choice.fit = ExposureFit::Exact;
        return choice;
    }
    choice.fit = ExposureFit::Rounded;
    choice.text = given_seconds_text(seconds) + " s is taken as " + seconds_text(milliseconds) +
                  " s: the camera sets exposures in whole milliseconds";
    return choice;
}

}  // namespace lunvex::rules

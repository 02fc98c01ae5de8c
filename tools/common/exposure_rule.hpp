// The exposure times the camera takes, and what becomes of any other: the one rule that the
// lunvex tool, the INDI driver and (through python/lunvex/_exposure.py, tied to this file by
// python/tests/test_offline.py) the Python package apply before a time reaches the library, so
// that every file and message states the exposure the camera was set to.
//
// The camera counts exposure time in whole milliseconds. A time between two of them is taken
// as the nearer one, with a note; a time that would round to 0 ms without being 0 is refused,
// because a 0 s exposure is a bias frame and no light exposure may silently become one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "LunvexClientExtensions.h"

namespace lunvex::rules {

// The camera's exposure step: 1 ms.
inline constexpr uint32_t kExposureStepMs = LUNVEX_EXPOSURE_STEP_MS;
// A day: longer is no exposure anyone means (see LunvexClientExtensions.h).
inline constexpr uint32_t kLongestExposureMs = LUNVEX_EXPOSURE_LONGEST_MS;
// Exposure speed 0 takes no less than 0.1 s (the library refuses shorter ones).
inline constexpr uint32_t kShortestSpeed0ExposureMs = LUNVEX_SPEED0_SHORTEST_MS;

enum class ExposureFit {
    Exact,    // the camera takes the time as asked
    Rounded,  // taken as the nearest whole millisecond; `text` is the note
    Refused,  // not taken; `text` says why and names the nearest times the camera takes
};

struct ExposureChoice {
    ExposureFit fit = ExposureFit::Refused;
    uint32_t exposure_ms = 0;  // the time the camera is to be set to (0 when refused)
    // The note or the refusal, to follow the name of what was given ("--exposure ",
    // "exposure_s "), e.g. "0.0015 s is taken as 0.002 s: the camera sets exposures in whole
    // milliseconds". Empty when exact.
    std::string text;
    // Refused for exposure speed 0's own minimum (the library's -1), not for the range.
    bool below_speed0_minimum = false;

    // The seconds to pass to lunvex_camera_set_exposure: exactly the chosen milliseconds.
    double seconds() const { return exposure_ms / 1000.0; }
};

// The verdict on `seconds` for exposure speed `speed` (0, 1 or 2).
ExposureChoice choose_exposure(double seconds, uint32_t speed);

// A millisecond count as seconds in the shortest decimal form: "0", "0.002", "86400".
std::string seconds_text(uint32_t milliseconds);

// A time as given, in the shortest form that reads back as the same number: positional from
// 1e-9 to below 1e16 ("0.0004", "0.0000001", "100"), with an exponent beyond ("1e+300").
std::string given_seconds_text(double seconds);

// The longest exposure in seconds, for range texts and INDI's limits.
inline constexpr double longest_exposure_s() {
    return kLongestExposureMs / 1000.0;
}

}  // namespace lunvex::rules

// The camera's register-like figures in the units and words users think in.
#pragma once

#include <cstdint>
#include <string>

#include "LunvexClient.h"

namespace lunvex::tool {

// The gain that the configuration's register and flag stand for, in dB to the tenth: the
// inverse of the library's encoding, whose setter takes tenths of a decibel.
double gain_db(const lunvex_exposure_config& config);

// The exposure speed as scripts name it: "normal", "fast" or "speed0"; "unknown" for a value
// no camera should report.
const char* speed_key(uint8_t speed);
// The same for people: "normal mode (speed 1)", ...
std::string speed_words(uint8_t speed);

}  // namespace lunvex::tool

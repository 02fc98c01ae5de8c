// What a client had set on a camera that was lost, so that a connection made afresh to it
// takes frames as before: the driver keeps them from the loss until the reconnect, and judges
// what the camera reads back after they were sent again.
#pragma once

#include <cstdint>
#include <string>

#include "LunvexClient.h"

namespace lunvex::indi {

struct KeptSettings {
    uint64_t serial = 0;  // only this camera is taken back
    double gain_db = 0;
    uint16_t offset = 0;
    uint32_t exposure_speed = 0;  // 0: the connection never set an exposure
    double exposure_s = 0;
    bool cooling = false;  // cooling switched on, towards `setpoint`
    int16_t setpoint = 0;
    uint16_t cooling_option = 1;
};

// What differs between the settings kept and the configuration the camera reads back once
// they were sent again, in words ("gain 0.0 dB, not 12.5 dB"); empty when nothing does.
std::string restored_settings_differ(const KeptSettings& kept,
                                     const lunvex_exposure_config& config);

}  // namespace lunvex::indi

// What a frame's file says of the camera, read from the camera itself: the settings as it
// reports them (not as asked), its identity and versions. The capture and the live view's saves
// write the same keywords from it.
#pragma once

#include <optional>
#include <string>

#include "LunvexClient.h"
#include "frame_files.hpp"

namespace lunvex::tool {

// Fills the settings, identity and versions of `meta` from the camera (refresh_temperature
// adds the temperature). 0, or the failing read's status with `step` naming it ("properties read").
// `reported`, where given, receives the exposure configuration as the camera reported it.
int32_t read_camera_meta(lunvex_camera* camera, const std::string& camera_ip, FrameMeta& meta,
                         std::string& step, lunvex_exposure_config* reported = nullptr);

// The sensor temperature into `meta`, rounded to hundredths; a failed read leaves the last.
void refresh_temperature(lunvex_camera* camera, FrameMeta& meta);

}  // namespace lunvex::tool

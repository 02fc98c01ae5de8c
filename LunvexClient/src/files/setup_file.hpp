// The per-user setup file that records the addressing of every camera connected to.
#pragma once

#include <cstdint>

#include "LunvexClient.h"

namespace lunvex {

// Reads the camera's properties and creates or replaces its entry in the setup file.
// Returns 0 or the status of the first failing step.
int32_t update_setup_file(lunvex_camera* camera);

// The part of the update after the properties read: creates or replaces the entry of the
// camera that `properties` describes. Safe to call from several threads and processes at once.
// A document too large for memory throws std::bad_alloc, which the calling export's guard
// reports as -12; everything the update holds is released on the way.
int32_t record_in_setup_file(const lunvex_camera_properties& properties);

}  // namespace lunvex

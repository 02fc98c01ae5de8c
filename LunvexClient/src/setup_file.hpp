// The per-user setup file that records the addressing of every camera connected to.
#pragma once

#include <cstdint>

#include "LunvexClient.h"

namespace lunvex {

// Reads the camera's properties and creates or replaces its entry in the setup file.
// Returns 0 or the status of the first failing step.
int32_t update_setup_file(lunvex_camera* camera);

}  // namespace lunvex

// lunvex capture: one session per camera, a progress line or per-frame lines, and a summary.
#pragma once

#include "capture_options.hpp"

namespace lunvex::tool {

int run_capture(CaptureOptions& options);

}  // namespace lunvex::tool

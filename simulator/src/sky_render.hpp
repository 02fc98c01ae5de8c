// Renders pixels of a frame from its scene and stamp: bias, sky, dark current, starlight and
// hot pixels, with shot and read noise, counted at the frame's gain and held to 16 bits. Pure:
// the same stamp gives the same pixels, in any pieces and on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lunvex_sim/sky_pattern.hpp"
#include "sky_scene.hpp"

namespace lunvex::sim {

// Pixels [first, first + count) of the frame, as the stamp renders them, into `out`. The
// stamp's own pixels hold the stamp.
void render_pixels(const SkyScene& scene, const FrameStamp& stamp, size_t first, size_t count,
                   uint16_t* out);

}  // namespace lunvex::sim

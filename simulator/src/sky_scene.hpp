// A scene rendered ahead of its frames: everything that does not change from frame to frame.
// The sky's brightness is separable (a column and a row profile), so a frame needs no image of
// it; stars and hot pixels touch few pixels and are kept as a sorted list of those; the noise
// is one field of unit normal deviates a little longer than a frame, which each frame reads
// from its own offset, so that no frame repeats another's noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lunvex_sim/sky_model.hpp"
#include "protocol/pixel_format.hpp"

namespace lunvex::sim {

// A pixel that is more than sky: starlight on it, a dark current above the normal, or both.
struct SpecialPixel {
    uint32_t index = 0;       // y * width + x
    float star_rate = 0;      // photo-electrons per second
    float dark_factor = 1.0;  // times a normal pixel's dark current
};

constexpr size_t kNoiseSpan = size_t{1} << 20;  // the offsets a frame may read the field from
constexpr size_t kNoiseLength = protocol::kFramePixels + kNoiseSpan;
constexpr float kNoiseStep = 1.0f / 16.0f;  // a noise entry counts sixteenths of a deviate

class SkyScene {
public:
    // Renders the scene of `options` (normalized) with a few threads: a fraction of a second.
    explicit SkyScene(const SkyOptions& options);

    const SkyOptions& options() const { return options_; }
    // The sky's relative brightness at (x, y) is column[x] + row[y]; 1 at the centre.
    const std::vector<float>& column_profile() const { return column_; }
    const std::vector<float>& row_profile() const { return row_; }
    const int8_t* noise() const { return noise_.get(); }
    const std::vector<SpecialPixel>& special_pixels() const { return special_; }

private:
    SkyOptions options_;
    std::vector<float> column_;
    std::vector<float> row_;
    std::unique_ptr<int8_t[]> noise_;
    std::vector<SpecialPixel> special_;
};

// The scene of `options`, rendered on first use and shared by every simulator and frame check
// of the process (thread-safe); the last few scenes stay rendered.
std::shared_ptr<const SkyScene> sky_scene(const SkyOptions& options);

}  // namespace lunvex::sim

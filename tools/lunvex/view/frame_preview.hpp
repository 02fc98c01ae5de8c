// Everything the page shows of one frame, made in one go off the pixel thread: the figures and
// histogram, the levels of the stretch asked for, the scaled image stretched to 8 bits and as
// JPEG, the places of its saturated boxes, and the star figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_survey.hpp"
#include "screen_stretch.hpp"
#include "star_figures.hpp"

namespace lunvex::view {

struct PreviewRequest {
    uint32_t window_width = 1600;
    uint32_t window_height = 1100;
    StretchKind stretch = StretchKind::Automatic;
    Levels levels;               // for linear, log and asinh
    std::optional<Rect> region;  // figures and stars of this part only
    bool stars = true;
    int quality = 90;
    // The histogram (and so the median and the automatic stretch) of the whole frame counts
    // every this-many-th row; the other figures count every pixel.
    uint32_t sample_rows = 4;
};

struct Preview {
    Figures figures;      // of the frame, or of the region
    Histogram histogram;  // the same pixels'
    StretchKind stretch = StretchKind::Automatic;
    Levels levels;                    // those applied
    Scaled scaled;                    // the 16-bit average per box
    std::vector<uint8_t> screen;      // scaled.pixels through the stretch
    std::vector<uint32_t> saturated;  // indices of the boxes holding a saturated pixel
    std::vector<uint8_t> jpeg;
    StarFigures stars;
    std::string problem;  // why there is no JPEG
};

// The saturated boxes listed are capped: past this many the frame is mostly saturated, and
// the screen shows that without each one marked.
constexpr size_t kMostSaturatedMarks = 200000;

void make_preview(const FrameView& frame, const PreviewRequest& request, Preview& out);

// The histogram folded into `bins` equal bins over the full 16-bit range (bins divides 65536).
std::vector<uint64_t> folded(const Histogram& histogram, uint32_t bins);

}  // namespace lunvex::view

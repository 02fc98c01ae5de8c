// What one pass over a frame tells: the histogram of every pixel value, from which the figures
// (min, max, mean, median, standard deviation, saturated fraction) follow exactly, and the frame
// box-averaged by a whole factor for the window. The frame's bytes are read once for both, as a
// frame is 122 MB and the pass runs for every frame the camera sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lunvex::view {

// A 16-bit pixel at this value is saturated: the sensor's counts are held to 16 bits.
constexpr uint16_t kSaturated = 65535;

struct Rect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Rect&) const = default;
};

// A frame in place: `pixels` row after row from the top, `stride` pixels from one row to the next.
struct FrameView {
    const uint16_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t stride = 0;
};

// Counts per pixel value, 65536 of them.
using Histogram = std::vector<uint64_t>;

struct Figures {
    uint64_t count = 0;
    uint16_t min = 0;
    uint16_t max = 0;
    double mean = 0;
    double stddev = 0;  // of the population
    uint16_t median = 0;
    // The normalised median absolute deviation (1.4826 times it), a noise figure that stars and
    // hot pixels do not move.
    double mad = 0;
    // The sky's noise for finding stars: the normalised MAD, or where that is 0 because half the
    // pixels or more hold the median (a dark frame clipped at 0), the distance from the median up
    // to the 84th percentile, one standard deviation of a normal sky that clipping below does
    // not move.
    double noise = 0;
    uint64_t saturated = 0;
    double saturated_fraction = 0;
};

// Sums over every pixel of a pass, exact where its histogram counts a sample of the rows.
struct Totals {
    uint64_t count = 0;
    uint64_t sum = 0;
    uint64_t saturated = 0;
    uint16_t min = 65535;
    uint16_t max = 0;
};

// The figures of the pixels a histogram counts; all zero for an empty one. With `exact`, the
// count, extremes, mean and saturation are those of the totals, and the median, the deviations
// and the histogram shown those of the rows it counts. A saturated or hot pixel is never
// missed; the spread of a sample of 1.5 million pixels and more is the spread of the frame.
Figures figures_of(const Histogram& histogram, const Totals* exact = nullptr);

// `region` held to the frame, or nothing when nothing of it lies inside.
std::optional<Rect> clip(const Rect& region, uint32_t width, uint32_t height);

// The histogram of `region` (already clipped), added to `histogram` (65536 entries).
void count_region(const FrameView& frame, const Rect& region, Histogram& histogram);

// The frame box-averaged by `factor` (the last partial boxes averaged over the pixels they
// hold), with a flag for every box that holds a saturated pixel.
struct Scaled {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t factor = 1;
    std::vector<uint16_t> pixels;
    std::vector<uint8_t> saturated;  // 1 where the box holds a saturated pixel
};

// The whole factor that fits a frame of width x height into a window of window_width x
// window_height (at least 1).
uint32_t fit_factor(uint32_t width, uint32_t height, uint32_t window_width, uint32_t window_height);

// The one pass: `totals` sums every pixel, `histogram` (resized to 65536 and zeroed) counts
// every pixel of every `sample_rows`-th row, and `scaled` receives the frame averaged by
// `factor`. Counting is the costly part (a scattered increment per pixel, where the rest runs
// at memory speed); a sample of rows gives the median and its deviation to well within the
// noise of a frame.
void survey(const FrameView& frame, uint32_t factor, uint32_t sample_rows, Histogram& histogram,
            Scaled& scaled, Totals& totals);

}  // namespace lunvex::view

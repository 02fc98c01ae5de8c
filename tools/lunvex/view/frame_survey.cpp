#include "frame_survey.hpp"

#include <algorithm>
#include <cmath>

namespace lunvex::view {
namespace {

constexpr size_t kValues = 65536;
// Sums of a box stay within 32 bits: 255 * 255 * 65535 < 2^32.
constexpr uint32_t kLargestFactor = 255;

// Two interleaved tables, so that runs of equal values (a flat sky, a saturated core) do not
// wait on the previous increment of the same entry.
struct SplitCounts {
    std::vector<uint32_t> even = std::vector<uint32_t>(kValues, 0);
    std::vector<uint32_t> odd = std::vector<uint32_t>(kValues, 0);

    void count(const uint16_t* row, uint32_t width) {
        uint32_t x = 0;
        for (; x + 2 <= width; x += 2) {
            ++even[row[x]];
            ++odd[row[x + 1]];
        }
        if (x < width) ++even[row[x]];
    }
    void add_to(Histogram& histogram) const {
        for (size_t v = 0; v < kValues; ++v) histogram[v] += uint64_t{even[v]} + odd[v];
    }
};

// The row's pixels added into the box sums, box by box; the row is in the cache by now.
void add_row(const uint16_t* row, uint32_t width, uint32_t factor, uint32_t* sums,
             uint8_t* saturated) {
    for (uint32_t x0 = 0, box = 0; x0 < width; x0 += factor, ++box) {
        const uint32_t end = std::min(width, x0 + factor);
        uint32_t sum = 0;
        uint16_t top = 0;
        for (uint32_t x = x0; x < end; ++x) {
            sum += row[x];
            top = std::max(top, row[x]);
        }
        sums[box] += sum;
        saturated[box] |= static_cast<uint8_t>(top == kSaturated);
    }
}

}  // namespace

Figures figures_of(const Histogram& histogram) {
    Figures f;
    long double sum = 0;
    long double squares = 0;
    bool seen = false;
    for (size_t v = 0; v < histogram.size(); ++v) {
        const uint64_t n = histogram[v];
        if (n == 0) continue;
        if (!seen) f.min = static_cast<uint16_t>(v);
        seen = true;
        f.max = static_cast<uint16_t>(v);
        f.count += n;
        sum += static_cast<long double>(n) * v;
        squares += static_cast<long double>(n) * v * v;
    }
    if (f.count == 0) return f;
    const long double mean = sum / f.count;
    f.mean = static_cast<double>(mean);
    f.stddev = std::sqrt(std::max(0.0, static_cast<double>(squares / f.count - mean * mean)));
    // The lower median: the first value with at least half the pixels at or below it.
    const uint64_t half = (f.count + 1) / 2;
    uint64_t below = 0;
    for (size_t v = 0; v < histogram.size(); ++v) {
        below += histogram[v];
        if (below >= half) {
            f.median = static_cast<uint16_t>(v);
            break;
        }
    }
    // The median of the distances from the median: widen the band around it until it holds
    // half the pixels.
    uint64_t within = histogram[f.median];
    uint32_t distance = 0;
    while (within < half) {
        ++distance;
        if (f.median >= distance) within += histogram[f.median - distance];
        if (f.median + distance < histogram.size()) within += histogram[f.median + distance];
    }
    f.mad = 1.4826 * distance;
    f.saturated = histogram.size() > kSaturated ? histogram[kSaturated] : 0;
    f.saturated_fraction = static_cast<double>(f.saturated) / static_cast<double>(f.count);
    return f;
}

std::optional<Rect> clip(const Rect& region, uint32_t width, uint32_t height) {
    if (region.x >= width || region.y >= height || region.width == 0 || region.height == 0) {
        return std::nullopt;
    }
    Rect r = region;
    r.width = std::min(r.width, width - r.x);
    r.height = std::min(r.height, height - r.y);
    return r;
}

void count_region(const FrameView& frame, const Rect& region, Histogram& histogram) {
    histogram.resize(kValues, 0);
    SplitCounts counts;
    for (uint32_t y = region.y; y < region.y + region.height; ++y) {
        counts.count(frame.pixels + y * frame.stride + region.x, region.width);
    }
    counts.add_to(histogram);
}

uint32_t fit_factor(uint32_t width, uint32_t height, uint32_t window_width,
                    uint32_t window_height) {
    const uint32_t across = (width + std::max(window_width, 1U) - 1) / std::max(window_width, 1U);
    const uint32_t down = (height + std::max(window_height, 1U) - 1) / std::max(window_height, 1U);
    return std::clamp(std::max(across, down), 1U, kLargestFactor);
}

void survey(const FrameView& frame, uint32_t factor, Histogram& histogram, Scaled& scaled) {
    factor = std::clamp(factor, 1U, kLargestFactor);
    scaled.factor = factor;
    scaled.width = (frame.width + factor - 1) / factor;
    scaled.height = (frame.height + factor - 1) / factor;
    scaled.pixels.assign(size_t{scaled.width} * scaled.height, 0);
    scaled.saturated.assign(scaled.pixels.size(), 0);
    histogram.assign(kValues, 0);
    SplitCounts counts;
    std::vector<uint32_t> sums(scaled.width);
    for (uint32_t band = 0; band < scaled.height; ++band) {
        const uint32_t y0 = band * factor;
        const uint32_t rows = std::min(factor, frame.height - y0);
        std::fill(sums.begin(), sums.end(), 0U);
        uint8_t* saturated = scaled.saturated.data() + size_t{band} * scaled.width;
        for (uint32_t y = y0; y < y0 + rows; ++y) {
            const uint16_t* row = frame.pixels + y * frame.stride;
            counts.count(row, frame.width);
            add_row(row, frame.width, factor, sums.data(), saturated);
        }
        uint16_t* out = scaled.pixels.data() + size_t{band} * scaled.width;
        for (uint32_t box = 0; box < scaled.width; ++box) {
            const uint32_t columns = std::min(factor, frame.width - box * factor);
            const uint32_t area = columns * rows;
            out[box] = static_cast<uint16_t>((sums[box] + area / 2) / area);
        }
    }
    counts.add_to(histogram);
}

}  // namespace lunvex::view

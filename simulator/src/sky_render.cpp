#include "sky_render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "sky_random.hpp"

namespace lunvex::sim {
namespace {

using protocol::kFrameWidth;

// Pixels of a row that share one noise width: the sky changes by far less than a part in a
// thousand over them, and a frame needs no square root per pixel.
constexpr uint32_t kSegment = 64;
constexpr uint32_t kSegments = (kFrameWidth + kSegment - 1) / kSegment;

struct Terms {
    double counts = 0;              // per electron
    double seconds = 0;             // exposure
    double sky = 0;                 // electrons per second at the centre
    double dark = 0;                // a normal pixel's electrons per second
    double black = 0;               // counts
    double read_var = 0;            // read noise variance, electrons squared
    const int8_t* noise = nullptr;  // this frame's noise, pixel 0 first
    float middles[kSegments] = {};  // the column profile in the middle of each segment
};

Terms terms_of(const SkyScene& scene, const FrameStamp& stamp) {
    Terms t;
    t.counts = counts_per_electron(stamp.sensor);
    t.seconds = stamp.sensor.exposure_ms / 1000.0;
    t.sky = scene.options().sky_level;
    t.dark = dark_current(stamp.sensor.centi_celsius / 100.0);
    t.black = stamp.sensor.black_level;
    t.read_var = kReadNoiseElectrons * kReadNoiseElectrons;
    const uint64_t offset =
        draw(scene.options().seed, kFrameStream, stamp.frame_number) % kNoiseSpan;
    t.noise = scene.noise() + offset;
    for (uint32_t s = 0; s < kSegments; ++s)
        t.middles[s] =
            scene.column_profile()[std::min(s * kSegment + kSegment / 2, kFrameWidth - 1)];
    return t;
}

// Rounded to the nearest count and held to 0 to 65535, in the order that vectorises.
inline uint16_t to_count(float value) {
    const float top = std::min(value + 0.5f, static_cast<float>(kSaturation));
    return static_cast<uint16_t>(std::max(static_cast<int32_t>(top), 0));
}

// The inner loop, written for the vectoriser: a fixed length when the segment is whole.
template <uint32_t N>
void segment_fixed(const float* __restrict column, const int8_t* __restrict noise, float base,
                   float slope, float width, uint16_t* __restrict out) {
    for (uint32_t k = 0; k < N; ++k)
        out[k] = to_count(base + slope * column[k] + width * static_cast<float>(noise[k]));
}

void segment_any(const float* __restrict column, const int8_t* __restrict noise, float base,
                 float slope, float width, uint16_t* __restrict out, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k)
        out[k] = to_count(base + slope * column[k] + width * static_cast<float>(noise[k]));
}

// The noise width of each segment of row y, in counts per noise step.
void segment_widths(const Terms& t, double row_electrons, float* widths) {
    const auto electrons = static_cast<float>(row_electrons + t.read_var);
    const auto sky = static_cast<float>(t.seconds * t.sky);
    const auto scale = static_cast<float>(t.counts * kNoiseStep);
    for (uint32_t s = 0; s < kSegments; ++s)
        widths[s] = scale * std::sqrt(electrons + sky * t.middles[s]);
}

// Pixels x0 to x1 - 1 of row y.
void render_row(const SkyScene& scene, const Terms& t, uint32_t y, uint32_t x0, uint32_t x1,
                uint16_t* out) {
    const float* column = scene.column_profile().data();
    const double row_electrons = t.seconds * (t.sky * scene.row_profile()[y] + t.dark);
    const auto base = static_cast<float>(t.black + t.counts * row_electrons);
    const auto slope = static_cast<float>(t.counts * t.seconds * t.sky);
    const int8_t* noise = t.noise + size_t{y} * kFrameWidth;
    float widths[kSegments];
    segment_widths(t, row_electrons, widths);
    for (uint32_t x = x0; x < x1;) {
        const uint32_t segment = x / kSegment;
        const uint32_t end = std::min({(segment + 1) * kSegment, x1, kFrameWidth});
        const float width = widths[segment];
        if (end - x == kSegment) {
            segment_fixed<kSegment>(column + x, noise + x, base, slope, width, out + (x - x0));
        } else {
            segment_any(column + x, noise + x, base, slope, width, out + (x - x0), end - x);
        }
        x = end;
    }
}

void render_special(const SkyScene& scene, const Terms& t, size_t first, size_t count,
                    uint16_t* out) {
    const auto& special = scene.special_pixels();
    auto it = std::lower_bound(special.begin(), special.end(), first,
                               [](const SpecialPixel& p, size_t index) { return p.index < index; });
    for (; it != special.end() && it->index < first + count; ++it) {
        const uint32_t x = it->index % kFrameWidth;
        const uint32_t y = it->index / kFrameWidth;
        const double sky = t.sky * (scene.column_profile()[x] + scene.row_profile()[y]);
        const double electrons = t.seconds * (sky + it->star_rate + t.dark * it->dark_factor);
        const double width = t.counts * std::sqrt(electrons + t.read_var) * kNoiseStep;
        const double value = t.black + t.counts * electrons + width * t.noise[it->index];
        out[it->index - first] = to_count(static_cast<float>(std::min(value, kSaturation)));
    }
}

void render_stamp(const FrameStamp& stamp, size_t first, size_t count, uint16_t* out) {
    constexpr size_t kPixels = kFullStampBytes / 2;
    if (first >= kPixels) return;
    uint8_t bytes[kFullStampBytes];
    full_stamp_bytes(stamp, bytes);
    for (size_t i = first; i < std::min(kPixels, first + count); ++i)
        out[i - first] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

}  // namespace

void render_pixels(const SkyScene& scene, const FrameStamp& stamp, size_t first, size_t count,
                   uint16_t* out) {
    const Terms t = terms_of(scene, stamp);
    size_t done = 0;
    while (done < count) {
        const size_t pixel = first + done;
        const auto y = static_cast<uint32_t>(pixel / kFrameWidth);
        const auto x0 = static_cast<uint32_t>(pixel % kFrameWidth);
        const auto x1 = static_cast<uint32_t>(std::min<size_t>(kFrameWidth, x0 + (count - done)));
        render_row(scene, t, y, x0, x1, out + done);
        done += x1 - x0;
    }
    render_special(scene, t, first, count, out);
    render_stamp(stamp, first, count, out);
}

}  // namespace lunvex::sim

#include "star_figures.hpp"

#include <algorithm>
#include <cmath>

namespace lunvex::view {
namespace {

// A box of 2 * kRadius + 1 pixels holds the light of a star up to about 6 pixels FWHM; its rim
// gives the sky beside the star.
constexpr int kRadius = 7;
// Narrower than this is one bright pixel (a hot pixel or a cosmic ray), not a star.
constexpr double kNarrowest = 1.2;
constexpr double kSigmaToFwhm = 2.3548200450309493;
constexpr double kDetectSigmas = 8.0;
constexpr double kMeasureSigmas = 10.0;

double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

uint16_t at(const FrameView& f, int64_t x, int64_t y) {
    return f.pixels[static_cast<size_t>(y) * f.stride + static_cast<size_t>(x)];
}

bool is_peak(const FrameView& image, uint32_t x, uint32_t y) {
    const uint16_t v = at(image, x, y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const uint16_t n = at(image, int64_t{x} + dx, int64_t{y} + dy);
            // Ties go to the first in reading order, so that a flat top gives one peak.
            if (n > v || (n == v && (dy < 0 || (dy == 0 && dx < 0)))) return false;
        }
    }
    return true;
}

// Most of a frame is sky below the threshold: a stretch of a row is passed over on its
// brightest pixel, a reduction the compiler vectorises, before any pixel of it is looked at.
constexpr uint32_t kStretch = 32;

uint16_t brightest_of(const uint16_t* __restrict pixels, uint32_t count) {
    uint16_t high = 0;
    for (uint32_t i = 0; i < count; ++i) high = pixels[i] > high ? pixels[i] : high;
    return high;
}

// The brightest pixel within `search` of `p`, kept inside `inner`.
StarPoint brightest_near(const FrameView& frame, const Rect& inner, StarPoint p, uint32_t search) {
    const uint32_t x0 = std::max(inner.x, p.x > search ? p.x - search : 0);
    const uint32_t y0 = std::max(inner.y, p.y > search ? p.y - search : 0);
    const uint32_t x1 = std::min(inner.x + inner.width - 1, p.x + search);
    const uint32_t y1 = std::min(inner.y + inner.height - 1, p.y + search);
    StarPoint best{std::clamp(p.x, x0, x1), std::clamp(p.y, y0, y1)};
    for (uint32_t y = y0; y <= y1; ++y) {
        for (uint32_t x = x0; x <= x1; ++x) {
            if (at(frame, x, y) > at(frame, best.x, best.y)) best = {x, y};
        }
    }
    return best;
}

double rim_sky(const FrameView& frame, StarPoint c) {
    std::vector<double> rim;
    rim.reserve(8 * kRadius);
    for (int d = -kRadius; d <= kRadius; ++d) {
        rim.push_back(at(frame, int64_t{c.x} + d, int64_t{c.y} - kRadius));
        rim.push_back(at(frame, int64_t{c.x} + d, int64_t{c.y} + kRadius));
        if (d == -kRadius || d == kRadius) continue;
        rim.push_back(at(frame, int64_t{c.x} - kRadius, int64_t{c.y} + d));
        rim.push_back(at(frame, int64_t{c.x} + kRadius, int64_t{c.y} + d));
    }
    return median_of(std::move(rim));
}

struct Light {
    double r;
    double w;
};

// A first width from the pixels at half the peak or more: crude, but enough to choose the
// aperture that the moments are taken in.
double half_peak_width(const FrameView& frame, StarPoint c, double sky) {
    const double half = (at(frame, c.x, c.y) - sky) / 2;
    int area = 0;
    for (int dy = 1 - kRadius; dy < kRadius; ++dy) {
        for (int dx = 1 - kRadius; dx < kRadius; ++dx) {
            area += at(frame, int64_t{c.x} + dx, int64_t{c.y} + dy) - sky >= half ? 1 : 0;
        }
    }
    return 2 * std::sqrt(area / M_PI);
}

// The light above `sky` within `radius` of (cx, cy), relative to `c`. The sky's noise is kept
// with its sign: clipped at zero it would add light to every pixel of the wings and widen
// every star.
std::vector<Light> light_within(const FrameView& frame, StarPoint c, double sky, double cx,
                                double cy, double radius) {
    std::vector<Light> light;
    for (int dy = 1 - kRadius; dy < kRadius; ++dy) {
        for (int dx = 1 - kRadius; dx < kRadius; ++dx) {
            const double r = std::hypot(dx - cx, dy - cy);
            if (r > radius) continue;
            light.push_back({r, at(frame, int64_t{c.x} + dx, int64_t{c.y} + dy) - sky});
        }
    }
    return light;
}

// The radius at which the light summed from the centre out reaches half, between pixels.
double half_flux_radius(std::vector<Light> light, double total) {
    std::sort(light.begin(), light.end(), [](const Light& a, const Light& b) { return a.r < b.r; });
    double inside = 0, last_r = 0;
    for (const Light& l : light) {
        if (inside + l.w >= total / 2) {
            const double share = l.w > 0 ? (total / 2 - inside) / l.w : 0;
            return last_r + share * (l.r - last_r);
        }
        inside += l.w;
        last_r = l.r;
    }
    return last_r;
}

// The figures of the light above `sky` around `c`; false when there is none.
bool figures_in_box(const FrameView& frame, StarPoint c, double sky, MeasuredStar& star) {
    const double radius = std::clamp(2 * half_peak_width(frame, c, sky), 3.0, kRadius - 1.0);
    double cx = 0, cy = 0;
    // The centroid twice: the second from an aperture centred on the first.
    for (int pass = 0; pass < 2; ++pass) {
        double total = 0, sx = 0, sy = 0;
        for (const Light& l : light_within(frame, c, sky, cx, cy, radius)) total += l.w;
        for (int dy = 1 - kRadius; dy < kRadius; ++dy) {
            for (int dx = 1 - kRadius; dx < kRadius; ++dx) {
                if (std::hypot(dx - cx, dy - cy) > radius) continue;
                const double w = at(frame, int64_t{c.x} + dx, int64_t{c.y} + dy) - sky;
                sx += w * dx;
                sy += w * dy;
            }
        }
        if (total <= 0) return false;
        cx = std::clamp(sx / total, -1.0, 1.0);
        cy = std::clamp(sy / total, -1.0, 1.0);
    }
    const std::vector<Light> light = light_within(frame, c, sky, cx, cy, radius);
    double total = 0, second = 0;
    for (const Light& l : light) {
        total += l.w;
        second += l.w * l.r * l.r;
    }
    if (total <= 0 || second <= 0) return false;
    star.x = c.x + cx;
    star.y = c.y + cy;
    star.flux = total;
    star.peak = at(frame, c.x, c.y) - sky;
    star.hfr = half_flux_radius(light, total);
    // A 2-D Gaussian's mean squared radius is twice its variance along one axis.
    star.fwhm = kSigmaToFwhm * std::sqrt(second / total / 2);
    return true;
}

}  // namespace

std::vector<StarPoint> find_peaks(const FrameView& image, const Rect& area, double threshold,
                                  size_t limit) {
    std::vector<std::pair<uint16_t, StarPoint>> found;
    if (area.width < 3 || area.height < 3 || !(threshold <= kSaturated)) return {};
    // A pixel reaches the threshold when it reaches the next whole value.
    const uint16_t least = static_cast<uint16_t>(std::ceil(std::max(threshold, 0.0)));
    const uint32_t x_end = area.x + area.width - 1;
    for (uint32_t y = area.y + 1; y + 1 < area.y + area.height; ++y) {
        const uint16_t* row = image.pixels + size_t{y} * image.stride;
        for (uint32_t x0 = area.x + 1; x0 < x_end; x0 += kStretch) {
            const uint32_t end = std::min(x_end, x0 + kStretch);
            if (brightest_of(row + x0, end - x0) < least) continue;
            for (uint32_t x = x0; x < end; ++x) {
                if (row[x] >= least && is_peak(image, x, y)) found.push_back({row[x], {x, y}});
            }
        }
    }
    const auto brighter = [](const auto& a, const auto& b) { return a.first > b.first; };
    if (found.size() > limit) {
        std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(limit),
                          found.end(), brighter);
        found.resize(limit);
    } else {
        std::sort(found.begin(), found.end(), brighter);
    }
    std::vector<StarPoint> peaks;
    peaks.reserve(found.size());
    for (const auto& f : found) peaks.push_back(f.second);
    return peaks;
}

StarFigures measure_stars(const FrameView& frame, const Rect& area,
                          const std::vector<StarPoint>& peaks, uint32_t search, double least_peak) {
    StarFigures figures;
    if (area.width <= 2 * kRadius || area.height <= 2 * kRadius) return figures;
    const Rect inner{area.x + kRadius, area.y + kRadius, area.width - 2 * kRadius,
                     area.height - 2 * kRadius};
    std::vector<double> hfrs, fwhms;
    std::vector<StarPoint> centres;
    for (const StarPoint& p : peaks) {
        const StarPoint c = brightest_near(frame, inner, p, search);
        // Two peaks of the scaled image may lead to one star.
        if (std::any_of(centres.begin(), centres.end(),
                        [&](const StarPoint& o) { return o.x == c.x && o.y == c.y; })) {
            continue;
        }
        centres.push_back(c);
        if (at(frame, c.x, c.y) >= kSaturated) continue;
        const double sky = rim_sky(frame, c);
        MeasuredStar star;
        if (at(frame, c.x, c.y) - sky < least_peak || !figures_in_box(frame, c, sky, star) ||
            star.fwhm < kNarrowest) {
            continue;
        }
        hfrs.push_back(star.hfr);
        fwhms.push_back(star.fwhm);
        figures.stars.push_back(star);
    }
    figures.count = static_cast<uint32_t>(figures.stars.size());
    figures.median_hfr = median_of(hfrs);
    figures.median_fwhm = median_of(fwhms);
    return figures;
}

StarFigures find_stars(const FrameView& frame, const Scaled& scaled, const Figures& figures,
                       const Rect* region, size_t limit) {
    const double noise = std::max(figures.noise, 1.0);
    const Rect whole{0, 0, frame.width, frame.height};
    if (region != nullptr) {
        const auto peaks =
            find_peaks(frame, *region, figures.median + kDetectSigmas * noise, limit);
        return measure_stars(frame, *region, peaks, 1, kMeasureSigmas * noise);
    }
    // Averaging f x f pixels divides the noise by f; the sky stays where it was.
    const uint32_t f = scaled.factor;
    const FrameView image{scaled.pixels.data(), scaled.width, scaled.height, scaled.width};
    const auto peaks = find_peaks(image, {0, 0, scaled.width, scaled.height},
                                  figures.median + kDetectSigmas * noise / f, limit);
    std::vector<StarPoint> at_full;
    at_full.reserve(peaks.size());
    for (const StarPoint& p : peaks) at_full.push_back({p.x * f + f / 2, p.y * f + f / 2});
    return measure_stars(frame, whole, at_full, f, kMeasureSigmas * noise);
}

}  // namespace lunvex::view

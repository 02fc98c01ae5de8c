#include "frame_survey.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

// The loops over every pixel come in AVX-512 and AVX2 forms beside the baseline one where the
// system picks between them at load time (an ifunc): two and four times the pixels per
// instruction. The pass is bound by these instructions more than by memory.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define LUNVEX_PIXEL_LOOP __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define LUNVEX_PIXEL_LOOP
#endif
// clang makes no clones of a function template: there the band sums keep the baseline form
// (the packages are built with GCC; clang's build is the lock check and the fuzz targets').
#if defined(__clang__)
#define LUNVEX_PIXEL_LOOP_TEMPLATE
#else
#define LUNVEX_PIXEL_LOOP_TEMPLATE LUNVEX_PIXEL_LOOP
#endif

namespace lunvex::view {
namespace {

constexpr size_t kValues = 65536;
// Sums of a box stay within 32 bits: 255 * 255 * 65535 < 2^32.
constexpr uint32_t kLargestFactor = 255;

// Four interleaved tables, so that runs of equal values (a flat sky, a saturated core, the half
// of a dark frame clipped at 0) do not wait on the previous increment of the same entry: with
// two, a dark frame's counting took half as long again.
struct SplitCounts {
    static constexpr size_t kTables = 4;
    std::vector<uint32_t> tables = std::vector<uint32_t>(kValues * kTables, 0);

    void count(const uint16_t* row, uint32_t width) {
        uint32_t* t = tables.data();
        uint32_t x = 0;
        for (; x + kTables <= width; x += kTables) {
            ++t[row[x]];
            ++t[kValues + row[x + 1]];
            ++t[2 * kValues + row[x + 2]];
            ++t[3 * kValues + row[x + 3]];
        }
        for (; x < width; ++x) ++t[row[x]];
    }
    void add_to(Histogram& histogram) const {
        for (size_t v = 0; v < kValues; ++v) {
            uint64_t n = 0;
            for (size_t k = 0; k < kTables; ++k) n += tables[k * kValues + v];
            histogram[v] += n;
        }
    }
};

// What a band of rows adds to the totals: reductions in registers, which the compiler
// vectorises.
struct BandExtremes {
    uint16_t low = 65535;
    uint16_t high = 0;
};

BandExtremes widest(BandExtremes a, BandExtremes b) {
    return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

// A band of R rows into its column sums and its extremes, each column summed down the band in
// registers and stored once: adding row after row into a full-width row of sums (38 KB, past
// the first-level cache) took twice the time of reading the frame. With R known to the compiler
// the band's rows are read side by side, R streams that the processor's prefetching follows.
template <uint32_t R>
LUNVEX_PIXEL_LOOP_TEMPLATE BandExtremes add_band(const uint16_t* __restrict first, size_t stride,
                                                 uint32_t width, uint32_t* __restrict sums) {
    uint16_t low = 65535, high = 0;
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t sum = 0;
        for (uint32_t r = 0; r < R; ++r) {
            const uint16_t v = first[r * stride + x];
            sum += v;
            low = v < low ? v : low;
            high = v > high ? v : high;
        }
        sums[x] = sum;
    }
    return {low, high};
}

// A row added into the column sums, for bands of more rows than add_band is made for.
LUNVEX_PIXEL_LOOP BandExtremes add_row(const uint16_t* __restrict row, uint32_t width,
                                       uint32_t* __restrict sums) {
    uint16_t low = 65535, high = 0;
    for (uint32_t x = 0; x < width; ++x) {
        const uint16_t v = row[x];
        sums[x] += v;
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    return {low, high};
}

using AddBand = BandExtremes (*)(const uint16_t*, size_t, uint32_t, uint32_t*);
constexpr uint32_t kUnrolledBands = 16;

template <size_t... R>
constexpr std::array<AddBand, sizeof...(R)> add_band_table(std::index_sequence<R...>) {
    return {&add_band<static_cast<uint32_t>(R + 1)>...};
}

constexpr auto kAddBand = add_band_table(std::make_index_sequence<kUnrolledBands>{});

// The column sums of the `rows` rows from `first` (written, not added to) and their extremes.
BandExtremes sum_band(const uint16_t* first, size_t stride, uint32_t rows, uint32_t width,
                      uint32_t* sums) {
    if (rows <= kUnrolledBands) return kAddBand[rows - 1](first, stride, width, sums);
    std::fill(sums, sums + width, 0U);
    BandExtremes e;
    for (uint32_t r = 0; r < rows; ++r) e = widest(e, add_row(first + r * stride, width, sums));
    return e;
}

// The boxes of a row's saturated pixels, and their count, looked for only in a band that has
// some: a stretch at a time tested whole first, as a star's core is a few pixels of a long row.
LUNVEX_PIXEL_LOOP uint32_t mark_saturated(const uint16_t* __restrict row, uint32_t width,
                                          uint32_t factor, uint8_t* __restrict boxes) {
    constexpr uint32_t kStretch = 64;
    uint32_t count = 0;
    for (uint32_t x0 = 0; x0 < width; x0 += kStretch) {
        const uint32_t end = std::min(width, x0 + kStretch);
        uint32_t hit = 0;
        for (uint32_t x = x0; x < end; ++x) hit |= static_cast<uint32_t>(row[x] == kSaturated);
        if (hit == 0) continue;
        for (uint32_t x = x0; x < end; ++x) {
            if (row[x] == kSaturated) {
                boxes[x / factor] = 1;
                ++count;
            }
        }
    }
    return count;
}

// The full boxes of a band, with the box's width known to the compiler: a loop of a few
// columns counted at run time cost more than the pass over the band's rows. The quotient is
// taken in double precision, where it is exact (both operands below 2^32, so no quotient lies
// within the rounding of a whole number), as the processor divides doubles side by side and
// whole numbers one at a time.
template <uint32_t F>
LUNVEX_PIXEL_LOOP_TEMPLATE uint64_t close_full_boxes(const uint32_t* __restrict sums,
                                                     uint32_t boxes, uint32_t rows,
                                                     uint16_t* __restrict out) {
    const uint32_t area = F * rows;
    const double divisor = area;
    uint64_t total = 0;
    for (uint32_t box = 0; box < boxes; ++box) {
        uint32_t sum = 0;
        for (uint32_t k = 0; k < F; ++k) sum += sums[size_t{box} * F + k];
        out[box] = static_cast<uint16_t>(static_cast<double>(sum + area / 2) / divisor);
        total += sum;
    }
    return total;
}

using CloseFull = uint64_t (*)(const uint32_t*, uint32_t, uint32_t, uint16_t*);
constexpr uint32_t kUnrolledFactors = 16;

template <size_t... F>
constexpr std::array<CloseFull, sizeof...(F)> close_full_table(std::index_sequence<F...>) {
    return {&close_full_boxes<static_cast<uint32_t>(F + 1)>...};
}

constexpr auto kCloseFull = close_full_table(std::make_index_sequence<kUnrolledFactors>{});

// A band's column sums into its boxes: the full ones, then a last partial box averaged over
// the columns it holds.
uint64_t close_band(const uint32_t* sums, uint32_t width, uint32_t factor, uint32_t rows,
                    uint16_t* out) {
    uint64_t total = 0;
    uint32_t box = 0;
    if (factor <= kUnrolledFactors) {
        box = width / factor;
        total = kCloseFull[factor - 1](sums, box, rows, out);
    }
    for (uint32_t x0 = box * factor; x0 < width; x0 += factor, ++box) {
        const uint32_t end = std::min(width, x0 + factor);
        uint32_t sum = 0;
        for (uint32_t x = x0; x < end; ++x) sum += sums[x];
        const uint32_t area = (end - x0) * rows;
        out[box] = static_cast<uint16_t>((sum + area / 2) / area);
        total += sum;
    }
    return total;
}

// The distance from `median` up to the value with 84.13 % of the `count` pixels at or below it.
double upper_sigma(const Histogram& histogram, uint64_t count, uint16_t median) {
    const auto wanted = static_cast<uint64_t>(std::ceil(0.8413 * static_cast<double>(count)));
    uint64_t below = 0;
    for (size_t v = 0; v < histogram.size(); ++v) {
        below += histogram[v];
        if (below >= wanted) return static_cast<double>(v) - median;
    }
    return 0;
}

}  // namespace

Figures figures_of(const Histogram& histogram, const Totals* exact) {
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
    f.noise = f.mad > 0 ? f.mad : upper_sigma(histogram, f.count, f.median);
    f.saturated = histogram.size() > kSaturated ? histogram[kSaturated] : 0;
    if (exact != nullptr && exact->count > 0) {
        f.count = exact->count;
        f.min = exact->min;
        f.max = exact->max;
        f.saturated = exact->saturated;
        f.mean = static_cast<double>(static_cast<long double>(exact->sum) / exact->count);
    }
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

void survey(const FrameView& frame, uint32_t factor, uint32_t sample_rows, Histogram& histogram,
            Scaled& scaled, Totals& totals) {
    factor = std::clamp(factor, 1U, kLargestFactor);
    sample_rows = std::max(sample_rows, 1U);
    scaled.factor = factor;
    scaled.width = (frame.width + factor - 1) / factor;
    scaled.height = (frame.height + factor - 1) / factor;
    scaled.pixels.assign(size_t{scaled.width} * scaled.height, 0);
    scaled.saturated.assign(scaled.pixels.size(), 0);
    histogram.assign(kValues, 0);
    totals = Totals{};
    SplitCounts counts;
    std::vector<uint32_t> sums(frame.width);
    for (uint32_t band = 0; band < scaled.height; ++band) {
        const uint32_t y0 = band * factor;
        const uint32_t rows = std::min(factor, frame.height - y0);
        const size_t first = size_t{band} * scaled.width;
        const uint16_t* top = frame.pixels + y0 * frame.stride;
        const BandExtremes e = sum_band(top, frame.stride, rows, frame.width, sums.data());
        totals.min = std::min(totals.min, e.low);
        totals.max = std::max(totals.max, e.high);
        // The band's rows are read again while they are in the cache.
        for (uint32_t y = y0; y < y0 + rows; ++y) {
            const uint16_t* row = frame.pixels + y * frame.stride;
            if (e.high == kSaturated) {
                totals.saturated +=
                    mark_saturated(row, frame.width, factor, scaled.saturated.data() + first);
            }
            if (y % sample_rows == 0) counts.count(row, frame.width);
        }
        totals.sum +=
            close_band(sums.data(), frame.width, factor, rows, scaled.pixels.data() + first);
        totals.count += uint64_t{frame.width} * rows;
    }
    counts.add_to(histogram);
}

}  // namespace lunvex::view

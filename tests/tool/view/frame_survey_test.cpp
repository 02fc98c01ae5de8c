// The one pass over a frame with small literal frames: the figures from its histogram against
// figures worked out by hand, the boxes of the scaled image (partial ones at the edges
// included) and their saturation flags, and regions held to the frame.
#include "frame_survey.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lunvex::view {
namespace {

Histogram histogram_of(const std::vector<uint16_t>& values) {
    Histogram h(65536, 0);
    for (const uint16_t v : values) ++h[v];
    return h;
}

struct FiguresCase {
    const char* name;
    std::vector<uint16_t> values;
    uint16_t min, max, median;
    double mean, stddev, mad, saturated_fraction;
};

TEST(FrameFigures, FollowFromTheHistogramExactly) {
    const FiguresCase cases[] = {
        // Median 3; distances 2 1 0 1 2 97 -> their median 1.
        {"odd count with an outlier",
         {1, 2, 3, 4, 5, 100},
         1,
         100,
         3,
         115 / 6.0,
         36.1728,
         1.4826 * 1,
         0},
        {"one value", {7, 7, 7, 7}, 7, 7, 7, 7, 0, 0, 0},
        // Median is the lower one of an even count; distances 0 0 10 10 -> 0.
        {"two values", {10, 10, 20, 20}, 10, 20, 10, 15, 5, 0, 0},
        {"saturated quarter",
         {100, 200, 300, 65535},
         100,
         65535,
         200,
         16533.75,
         28290.97,
         1.4826 * 100,
         0.25},
        {"the ends of the range", {0, 65535}, 0, 65535, 0, 32767.5, 32767.5, 0, 0.5},
    };
    for (const FiguresCase& c : cases) {
        const Figures f = figures_of(histogram_of(c.values));
        EXPECT_EQ(f.count, c.values.size()) << c.name;
        EXPECT_EQ(f.min, c.min) << c.name;
        EXPECT_EQ(f.max, c.max) << c.name;
        EXPECT_EQ(f.median, c.median) << c.name;
        EXPECT_NEAR(f.mean, c.mean, 1e-9) << c.name;
        EXPECT_NEAR(f.stddev, c.stddev, 0.01) << c.name;
        EXPECT_NEAR(f.mad, c.mad, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(f.saturated_fraction, c.saturated_fraction) << c.name;
        if (f.mad > 0) {
            EXPECT_EQ(f.noise, f.mad) << c.name;
        }
    }
    // Half the pixels and more at the median: the noise is the distance up to the 84th
    // percentile (the 9th of these 10 values) instead.
    const Figures clipped = figures_of(histogram_of({0, 0, 0, 0, 0, 0, 1, 2, 3, 9}));
    EXPECT_EQ(clipped.mad, 0);
    EXPECT_EQ(clipped.noise, 3);
    EXPECT_EQ(figures_of(histogram_of({7, 7, 7, 7})).noise, 0);
    const Figures empty = figures_of(Histogram(65536, 0));
    EXPECT_EQ(empty.count, 0U);
    EXPECT_EQ(empty.mean, 0);
}

// 5 x 3, the row stride 6 with a stray value past each row that must not be read.
const std::vector<uint16_t> kFrame = {
    1, 3, 5,  7,  100,   9999,  //
    1, 3, 5,  7,  65535, 9999,  //
    2, 4, 10, 20, 30,    9999,
};
const FrameView kView{kFrame.data(), 5, 3, 6};

TEST(FrameSurvey, AveragesWholeAndPartialBoxesAndCountsEveryPixelOnce) {
    Histogram histogram;
    Scaled scaled;
    Totals totals;
    survey(kView, 2, 1, histogram, scaled, totals);
    ASSERT_EQ(scaled.width, 3U);
    ASSERT_EQ(scaled.height, 2U);
    EXPECT_EQ(scaled.factor, 2U);
    // Boxes: (1+3+1+3)/4, (5+7+5+7)/4, (100+65535)/2 rounded; then the last row alone.
    EXPECT_EQ(scaled.pixels, (std::vector<uint16_t>{2, 6, 32818, 3, 15, 30}));
    EXPECT_EQ(scaled.saturated, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0}));
    std::vector<uint16_t> values;
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) values.push_back(kFrame[y * 6 + x]);
    }
    EXPECT_EQ(histogram, histogram_of(values));
    EXPECT_EQ(histogram[9999], 0U);
    EXPECT_EQ(totals.count, 15U);
    EXPECT_EQ(totals.sum, 65733U);
    EXPECT_EQ(totals.min, 1);
    EXPECT_EQ(totals.max, 65535);
    EXPECT_EQ(totals.saturated, 1U);
    const Figures exact = figures_of(histogram, &totals);
    const Figures counted = figures_of(histogram);
    EXPECT_DOUBLE_EQ(exact.mean, counted.mean);
    EXPECT_NEAR(exact.stddev, counted.stddev, 1e-6);
}

TEST(FrameSurvey, ASampleOfRowsMakesTheHistogramAndEveryPixelTheTotals) {
    Histogram histogram;
    Scaled scaled;
    Totals totals;
    survey(kView, 2, 2, histogram, scaled, totals);
    EXPECT_EQ(histogram, histogram_of({1, 3, 5, 7, 100, 2, 4, 10, 20, 30}));  // rows 0 and 2
    const Figures f = figures_of(histogram, &totals);
    EXPECT_EQ(f.count, 15U);
    EXPECT_EQ(f.max, 65535);
    EXPECT_EQ(f.saturated, 1U);
    EXPECT_NEAR(f.mean, 65733 / 15.0, 1e-9);
    EXPECT_EQ(f.median, 5);              // of the sample
    EXPECT_EQ(scaled.pixels[2], 32818);  // the scaled image still holds every row
}

// Every factor's boxes against their pixels summed here: the full boxes and the partial ones at
// the right and bottom edges, values across the whole 16-bit range so that the rounding of each
// average is tested near its halves.
TEST(FrameSurvey, EveryFactorAveragesItsBoxesAsTheirPixelsDo) {
    constexpr uint32_t kWidth = 71, kHeight = 37, kStride = 73;
    std::vector<uint16_t> frame(kStride * kHeight);
    uint32_t state = 12345;
    for (uint16_t& v : frame) {
        state = state * 1664525U + 1013904223U;
        v = static_cast<uint16_t>(state >> 16);
    }
    const FrameView view{frame.data(), kWidth, kHeight, kStride};
    for (const uint32_t f : {1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U, 9U, 11U, 12U, 15U, 16U, 17U, 40U}) {
        Histogram histogram;
        Scaled scaled;
        Totals totals;
        survey(view, f, 1, histogram, scaled, totals);
        ASSERT_EQ(scaled.width, (kWidth + f - 1) / f) << f;
        uint64_t whole = 0;
        for (uint32_t by = 0; by < scaled.height; ++by) {
            for (uint32_t bx = 0; bx < scaled.width; ++bx) {
                uint64_t sum = 0, area = 0;
                for (uint32_t y = by * f; y < std::min(kHeight, by * f + f); ++y) {
                    for (uint32_t x = bx * f; x < std::min(kWidth, bx * f + f); ++x) {
                        sum += frame[y * kStride + x];
                        ++area;
                    }
                }
                whole += sum;
                ASSERT_EQ(scaled.pixels[by * scaled.width + bx], (sum + area / 2) / area)
                    << "factor " << f << ", box " << bx << ", " << by;
            }
        }
        EXPECT_EQ(totals.sum, whole) << f;
    }
    // The largest boxes of the brightest pixels: their sums come closest to 32 bits.
    const std::vector<uint16_t> bright(255 * 255, kSaturated - 1);
    Histogram histogram;
    Scaled scaled;
    Totals totals;
    survey(FrameView{bright.data(), 255, 255, 255}, 255, 1, histogram, scaled, totals);
    EXPECT_EQ(scaled.pixels, (std::vector<uint16_t>{kSaturated - 1}));
}

// The totals and the saturation flags of every band height the pass has a form for (and one
// past them) against a plain loop: saturated pixels and zeros in the first, a middle and the
// last row of bands, the darkest and brightest pixels in the bottom partial band, and the
// extremes planted past each row's end, which must not be read.
TEST(FrameSurvey, EveryBandHeightKeepsTheExtremesAndTheSaturatedPixels) {
    constexpr uint32_t kWidth = 157, kHeight = 41, kStride = 160;
    std::vector<uint16_t> frame(kStride * kHeight);
    uint32_t state = 777;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kStride; ++x) {
            state = state * 1664525U + 1013904223U;
            const auto v = static_cast<uint16_t>(1000 + (state >> 22));
            frame[y * kStride + x] = x < kWidth ? v : (x % 2 == 0 ? kSaturated : 0);
        }
    }
    const uint32_t at[][2] = {{0, 0}, {156, 3}, {64, 7}, {31, 16}, {32, 17}, {100, 40}};
    for (const auto& p : at) frame[p[1] * kStride + p[0]] = kSaturated;
    frame[40 * kStride + 5] = 0;
    frame[33 * kStride + 150] = 0;
    const FrameView view{frame.data(), kWidth, kHeight, kStride};
    for (uint32_t f = 1; f <= 18; ++f) {
        Histogram histogram;
        Scaled scaled;
        Totals totals;
        survey(view, f, 3, histogram, scaled, totals);
        Totals plain;
        std::vector<uint8_t> boxes(scaled.pixels.size(), 0);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint16_t v = frame[y * kStride + x];
                plain.min = std::min(plain.min, v);
                plain.max = std::max(plain.max, v);
                plain.sum += v;
                if (v == kSaturated) {
                    ++plain.saturated;
                    boxes[(y / f) * scaled.width + x / f] = 1;
                }
            }
        }
        EXPECT_EQ(totals.min, plain.min) << "band of " << f;
        EXPECT_EQ(totals.max, plain.max) << "band of " << f;
        EXPECT_EQ(plain.min, 0);
        EXPECT_EQ(totals.saturated, std::size(at)) << "band of " << f;
        EXPECT_EQ(totals.sum, plain.sum) << "band of " << f;
        EXPECT_EQ(totals.count, uint64_t{kWidth} * kHeight) << "band of " << f;
        EXPECT_EQ(scaled.saturated, boxes) << "band of " << f;
    }
}

TEST(FrameSurvey, FactorOneKeepsTheFrameAndAnOutsizedFactorIsHeld) {
    Histogram histogram;
    Scaled scaled;
    Totals totals;
    survey(kView, 1, 1, histogram, scaled, totals);
    EXPECT_EQ(scaled.pixels[4], 100);
    EXPECT_EQ(scaled.pixels[9], 65535);
    EXPECT_EQ(scaled.saturated[9], 1);
    survey(kView, 100000, 1, histogram, scaled, totals);
    EXPECT_EQ(scaled.factor, 255U);
    ASSERT_EQ(scaled.pixels.size(), 1U);
    EXPECT_EQ(scaled.saturated[0], 1);
}

TEST(FrameSurvey, SaturatedPixelsAreMarkedInTheirBoxesAcrossALongRow) {
    // The row is searched a stretch at a time: pixels at the stretches' first and last places,
    // and at the row's end, must each mark their box, and nothing else may be marked.
    constexpr uint32_t kWidth = 200;
    const std::vector<uint32_t> at = {0, 63, 64, 127, 128, 199};
    std::vector<uint16_t> frame(kWidth * 2, 1000);
    for (const uint32_t x : at) frame[kWidth + x] = kSaturated;  // the second row
    Histogram histogram;
    Scaled scaled;
    Totals totals;
    survey(FrameView{frame.data(), kWidth, 2, kWidth}, 6, 1, histogram, scaled, totals);
    std::vector<uint8_t> expected(scaled.pixels.size(), 0);
    for (const uint32_t x : at) expected[x / 6] = 1;
    EXPECT_EQ(scaled.saturated, expected);
    EXPECT_EQ(totals.saturated, at.size());
}

TEST(FrameSurvey, FitFactorFitsTheFrameIntoTheWindow) {
    EXPECT_EQ(fit_factor(9576, 6380, 1600, 1100), 6U);  // 9576 / 1600 = 5.985
    EXPECT_EQ(fit_factor(9576, 6380, 9576, 6380), 1U);
    EXPECT_EQ(fit_factor(9576, 6380, 0, 0), 255U);
    EXPECT_EQ(fit_factor(9576, 6380, 20000, 400), 16U);  // the height decides
}

TEST(FrameRegion, IsHeldToTheFrameAndCountedAlone) {
    EXPECT_EQ(clip({3, 1, 10, 10}, 5, 3), (Rect{3, 1, 2, 2}));
    EXPECT_EQ(clip({0, 0, 5, 3}, 5, 3), (Rect{0, 0, 5, 3}));
    EXPECT_FALSE(clip({5, 0, 1, 1}, 5, 3));
    EXPECT_FALSE(clip({0, 3, 1, 1}, 5, 3));
    EXPECT_FALSE(clip({1, 1, 0, 4}, 5, 3));
    Histogram h;
    count_region(kView, *clip({3, 1, 10, 10}, 5, 3), h);
    EXPECT_EQ(h, histogram_of({7, 65535, 20, 30}));
    const Figures f = figures_of(h);
    EXPECT_EQ(f.saturated, 1U);
    EXPECT_EQ(f.median, 20);
}

}  // namespace
}  // namespace lunvex::view

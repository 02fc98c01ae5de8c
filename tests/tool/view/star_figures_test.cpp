// Star figures: a small drawn star, a hot pixel and a saturated star on a flat sky show what
// is measured and what is left out; a whole frame of the simulator's sky gives its stars back
// where the scene put them, with the FWHM it was drawn with.
#include "star_figures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "LunvexClient.h"
#include "lunvex_sim/sky_model.hpp"
#include "lunvex_sim/sky_pattern.hpp"

namespace lunvex::view {
namespace {

constexpr uint32_t kW = 64, kH = 48;
constexpr uint16_t kSky = 1000;

// A circular Gaussian of `sigma` sampled at pixel centres, `peak` counts above the sky.
void draw_star(std::vector<uint16_t>& image, double cx, double cy, double sigma, double peak) {
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            const double v = image[y * kW + x] + peak * std::exp(-r2 / (2 * sigma * sigma));
            image[y * kW + x] = static_cast<uint16_t>(std::min(65535.0, std::round(v)));
        }
    }
}

TEST(StarFigures, MeasureADrawnStarAndLeaveOutHotAndSaturatedPixels) {
    std::vector<uint16_t> image(kW * kH, kSky);
    draw_star(image, 20.3, 20.6, 1.5, 20000);
    image[30 * kW + 50] = 40000;            // a hot pixel
    draw_star(image, 45, 12, 1.5, 200000);  // saturated core
    const FrameView view{image.data(), kW, kH, kW};
    const Rect all{0, 0, kW, kH};
    const auto peaks = find_peaks(view, all, kSky + 100, 10);
    ASSERT_EQ(peaks.size(), 3U);
    EXPECT_NEAR(peaks[0].x, 45, 1);  // the brightest first (its flat top gives one peak)
    const StarFigures figures = measure_stars(view, all, peaks, 2, 100);
    ASSERT_EQ(figures.count, 1U);
    const MeasuredStar& star = figures.stars[0];
    EXPECT_NEAR(star.x, 20.3, 0.05);
    EXPECT_NEAR(star.y, 20.6, 0.05);
    // sigma 1.5: FWHM 3.53; the radius holding half the light is sigma * sqrt(2 ln 2) = 1.77.
    EXPECT_NEAR(star.fwhm, 3.53, 0.15);
    EXPECT_NEAR(star.hfr, 1.77, 0.15);
    EXPECT_NEAR(star.flux, 20000 * 2 * M_PI * 1.5 * 1.5, 20000 * 0.5);
    EXPECT_DOUBLE_EQ(figures.median_fwhm, star.fwhm);
}

TEST(StarFigures, PeaksAtTheThresholdAndAtEveryPlaceOfARow) {
    // Single bright pixels in the first and last columns the search looks at, and on both
    // sides of where a row's stretches meet (x 32 and 33 is one stretch's end and the next
    // one's start for an area starting at 0); a fractional threshold takes the next whole
    // value, and one beyond every value finds nothing.
    std::vector<uint16_t> image(kW * kH, kSky);
    const std::vector<StarPoint> placed = {{1, 5}, {32, 10}, {33, 20}, {kW - 2, 30}};
    for (const StarPoint& p : placed) image[p.y * kW + p.x] = kSky + 100;
    const FrameView view{image.data(), kW, kH, kW};
    const Rect all{0, 0, kW, kH};
    auto sorted = [](std::vector<StarPoint> points) {
        std::sort(points.begin(), points.end(),
                  [](const StarPoint& a, const StarPoint& b) { return a.y < b.y; });
        return points;
    };
    const auto found = sorted(find_peaks(view, all, kSky + 99.5, 10));
    ASSERT_EQ(found.size(), placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(found[i].x, placed[i].x);
        EXPECT_EQ(found[i].y, placed[i].y);
    }
    EXPECT_EQ(find_peaks(view, all, kSky + 100, 10).size(), placed.size());
    EXPECT_TRUE(find_peaks(view, all, kSky + 100.5, 10).empty());
    EXPECT_TRUE(find_peaks(view, all, 70000, 10).empty());
}

TEST(StarFigures, NothingOnAFlatSkyOrInAnAreaTooSmall) {
    std::vector<uint16_t> image(kW * kH, kSky);
    const FrameView view{image.data(), kW, kH, kW};
    EXPECT_TRUE(find_peaks(view, {0, 0, kW, kH}, kSky + 1, 10).empty());
    draw_star(image, 20, 20, 1.5, 20000);
    EXPECT_EQ(measure_stars(view, {10, 10, 12, 12}, {{20, 20}}, 1, 100).count, 0U);
}

TEST(StarFigures, FindTheSimulatorsStarsWithTheirWidth) {
    for (const double fwhm : {2.5, 4.0}) {
        sim::FrameStamp stamp;
        stamp.frame_number = 3;
        stamp.scene.star_count = 600;
        stamp.scene.psf_fwhm_px = fwhm;
        stamp.sensor.exposure_ms = 200;
        stamp.sensor.black_level = 100;
        auto frame = std::make_unique_for_overwrite<uint16_t[]>(LUNVEX_FRAME_PIXELS);
        sim::render_frame(stamp, reinterpret_cast<uint8_t*>(frame.get()));
        const FrameView view{frame.get(), LUNVEX_FRAME_WIDTH, LUNVEX_FRAME_HEIGHT,
                             LUNVEX_FRAME_WIDTH};
        Histogram histogram;
        Scaled scaled;
        Totals totals;
        survey(view, 6, 4, histogram, scaled, totals);
        const StarFigures found =
            find_stars(view, scaled, figures_of(histogram, &totals), nullptr, 300);
        EXPECT_GE(found.count, 50U) << fwhm;
        // The simulator integrates the Gaussian over each pixel, which widens it a little.
        EXPECT_NEAR(found.median_fwhm, fwhm, 0.12 * fwhm) << fwhm;
        EXPECT_NEAR(found.median_hfr, fwhm / 2, 0.15 * fwhm / 2) << fwhm;
        const std::vector<sim::Star> scene = sim::scene_stars(stamp.scene);
        size_t matched = 0;
        for (const MeasuredStar& star : found.stars) {
            // The scene's coordinates put the first pixel's centre at 0.5.
            matched += std::any_of(scene.begin(), scene.end(), [&](const sim::Star& s) {
                return std::hypot(s.x - 0.5 - star.x, s.y - 0.5 - star.y) < 0.5;
            });
        }
        EXPECT_GE(matched, found.count * 95 / 100) << fwhm;
        // Figures of a region hold only its stars.
        const Rect region{0, 0, LUNVEX_FRAME_WIDTH / 2, LUNVEX_FRAME_HEIGHT};
        Histogram part;
        count_region(view, region, part);
        const StarFigures left = find_stars(view, scaled, figures_of(part), &region, 300);
        EXPECT_GT(left.count, 0U);
        for (const MeasuredStar& star : left.stars) EXPECT_LT(star.x, region.width);
    }
}

// A dark frame at offset 0: the read noise clipped at 0 puts more than half the pixels at 0, so
// that the median and its deviation are both 0; its noise alone must not pass for stars, in the
// whole frame or in a region.
TEST(StarFigures, NoneInTheReadNoiseOfADarkFrameClippedAtZero) {
    sim::FrameStamp stamp;
    stamp.frame_number = 5;
    stamp.sensor.exposure_ms = 0;
    stamp.sensor.black_level = 0;
    auto frame = std::make_unique_for_overwrite<uint16_t[]>(LUNVEX_FRAME_PIXELS);
    sim::render_frame(stamp, reinterpret_cast<uint8_t*>(frame.get()));
    const FrameView view{frame.get(), LUNVEX_FRAME_WIDTH, LUNVEX_FRAME_HEIGHT, LUNVEX_FRAME_WIDTH};
    Histogram histogram;
    Scaled scaled;
    Totals totals;
    survey(view, 6, 4, histogram, scaled, totals);
    const Figures figures = figures_of(histogram, &totals);
    ASSERT_EQ(figures.median, 0);
    ASSERT_EQ(figures.mad, 0);
    EXPECT_GT(figures.noise, 1.5);  // the simulator's read noise is 3 counts at 0 dB
    EXPECT_EQ(find_stars(view, scaled, figures, nullptr, 300).count, 0U);
    const Rect region{1000, 1000, 2000, 2000};
    Histogram part;
    count_region(view, region, part);
    EXPECT_EQ(find_stars(view, scaled, figures_of(part), &region, 300).count, 0U);
}

}  // namespace
}  // namespace lunvex::view

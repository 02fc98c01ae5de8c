// The scene on the simulator's sensor, rendered directly (no network): its statistics against
// the sensor model written out here (1 count per electron at 0 dB, 3 electrons of read noise,
// a dark current of 0.5 electrons per second at 0 degrees that doubles every 6 degrees),
// saturation, stars, hot pixels, determinism, and the stamp that lets a frame be checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "case_names.hpp"
#include "lunvex_sim/sky_pattern.hpp"

namespace lunvex::test {
namespace {

using lunvex::test::PrintTo;  // prints a case by its name
using sim::FrameStamp;
using sim::SensorState;
using sim::SkyOptions;

constexpr uint32_t kWidth = 9576;
constexpr uint32_t kHeight = 6380;
constexpr size_t kFrame = size_t{kWidth} * kHeight * 2;

// A field of sky and nothing else.
SkyOptions flat_sky(uint32_t sky_level) {
    SkyOptions scene;
    scene.star_count = 0;
    scene.hot_pixel_count = 0;
    scene.sky_level = sky_level;
    return scene;
}

FrameStamp stamp_of(const SkyOptions& scene, const SensorState& sensor, uint64_t number = 1) {
    FrameStamp stamp;
    stamp.frame_number = number;
    stamp.scene = scene;
    stamp.sensor = sensor;
    return stamp;
}

// Rows [first, first + count) of a frame.
std::vector<uint16_t> render_rows(const FrameStamp& stamp, uint32_t first, uint32_t count) {
    std::vector<uint16_t> pixels(size_t{count} * kWidth);
    sim::render_frame_bytes(stamp, size_t{first} * kWidth * 2, pixels.size() * 2,
                            reinterpret_cast<uint8_t*>(pixels.data()));
    return pixels;
}

std::unique_ptr<uint8_t[]> render_whole(const FrameStamp& stamp) {
    auto frame = std::make_unique_for_overwrite<uint8_t[]>(kFrame);
    sim::render_frame(stamp, frame.get());
    return frame;
}

uint16_t pixel_at(const uint8_t* frame, size_t x, size_t y) {
    const size_t i = 2 * (y * kWidth + x);
    return static_cast<uint16_t>(frame[i] | frame[i + 1] << 8);
}

struct Moments {
    double mean = 0;
    double variance = 0;  // of one frame, from the difference of two
};

// 512 rows by 2048 columns at the field's centre, where the sky is at its set level, in two
// frames of the same settings.
Moments centre_moments(const SkyOptions& scene, const SensorState& sensor) {
    constexpr uint32_t kRows = 512, kColumns = 2048;
    const uint32_t top = kHeight / 2 - kRows / 2, left = kWidth / 2 - kColumns / 2;
    const auto a = render_rows(stamp_of(scene, sensor, 11), top, kRows);
    const auto b = render_rows(stamp_of(scene, sensor, 12), top, kRows);
    double sum = 0, squares = 0;
    for (uint32_t y = 0; y < kRows; ++y) {
        for (uint32_t x = left; x < left + kColumns; ++x) {
            const size_t i = size_t{y} * kWidth + x;
            sum += a[i];
            const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
            squares += d * d;
        }
    }
    const double n = double{kRows} * kColumns;
    return {sum / n, squares / n / 2};
}

struct LevelCase {
    const char* name;
    uint32_t sky;
    SensorState sensor;
    double counts_per_electron;
    double dark_per_second;  // a normal pixel's, at the case's temperature
};

const LevelCase kLevelCases[] = {
    // exposure ms, black level, gain register, gain flag, sensor temperature (1/100 degree)
    {"BiasAloneWithoutExposure", 2000, {0, 500, 0, 0, 2200}, 1.0, 6.35},
    {"SkyAtZeroDecibels", 2000, {100, 100, 0, 0, -2000}, 1.0, 0.0496},
    {"BlackLevelShiftsEverything", 2000, {100, 1100, 0, 0, -2000}, 1.0, 0.0496},
    {"TenDecibelsOfGain", 2000, {100, 100, 93, 1, -2000}, 3.1623, 0.0496},
    {"TwentyDecibelsOfGain", 2000, {100, 100, 2830, 1, -2000}, 10.0, 0.0496},
    {"GainWithoutTheFlag", 2000, {100, 100, 1792, 0, -2000}, 1.7783, 0.0496},
    {"LongerExposureMoreSky", 500, {2000, 100, 0, 0, -2000}, 1.0, 0.0496},
    {"DarkAt24Degrees", 0, {10000, 100, 0, 0, 2400}, 1.0, 8.0},
    {"DarkAt12DegreesIsAQuarter", 0, {10000, 100, 0, 0, 1200}, 1.0, 2.0},
    {"DarkAt0DegreesNeedsLonger", 0, {40000, 100, 0, 0, 0}, 1.0, 0.5},
    {"DarkAtMinus18Degrees", 0, {100000, 100, 0, 0, -1800}, 1.0, 0.0625},
};

class SkyLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SkyLevels, MeanAndNoiseFollowTheSensorModel) {
    const LevelCase& c = GetParam();
    const Moments m = centre_moments(flat_sky(c.sky), c.sensor);
    const double seconds = c.sensor.exposure_ms / 1000.0;
    const double electrons = seconds * (c.sky + c.dark_per_second);
    const double mean = c.sensor.black_level + c.counts_per_electron * electrons;
    // Shot noise, read noise, both through the gain, and the rounding to whole counts.
    const double variance =
        c.counts_per_electron * c.counts_per_electron * (electrons + 9.0) + 1.0 / 12.0;
    EXPECT_NEAR(m.mean, mean, 0.3 + mean * 2e-3);
    EXPECT_NEAR(m.variance, variance, variance * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkyLevels, ::testing::ValuesIn(kLevelCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SkyScene, SaturatesAt65535AndNeverWrapsAround) {
    // 2.5 million electrons a pixel: far past the top of the scale.
    const auto bright = render_rows(stamp_of(flat_sky(2'500'000), {1000, 4095, 0, 0, 0}), 3000, 8);
    EXPECT_TRUE(std::all_of(bright.begin(), bright.end(), [](uint16_t v) { return v == 65535; }));

    // The brightest star's core reaches the top and stays there; its far wing does not.
    SkyOptions scene;
    scene.hot_pixel_count = 0;
    const auto stars = sim::scene_stars(scene);
    const auto brightest = *std::max_element(
        stars.begin(), stars.end(), [](const auto& a, const auto& b) { return a.flux < b.flux; });
    ASSERT_GT(brightest.flux, 1e7);
    const auto frame = render_whole(stamp_of(scene, {1000, 100, 0, 0, -2000}));
    const auto x = static_cast<size_t>(brightest.x), y = static_cast<size_t>(brightest.y);
    EXPECT_EQ(pixel_at(frame.get(), x, y), 65535);
    const size_t far_x = x > 200 ? x - 40 : x + 40;
    EXPECT_LT(pixel_at(frame.get(), far_x, y), 10000);
}

TEST(SkyScene, BlackLevelZeroHoldsDarkPixelsAtZeroNotBelow) {
    // Read noise around a black level of 0: half the pixels would be negative and are held at
    // 0; none wraps to the top of the scale.
    const auto dark = render_rows(stamp_of(flat_sky(0), {0, 0, 0, 0, -2000}), 3000, 16);
    const auto zeros = std::count(dark.begin(), dark.end(), uint16_t{0});
    EXPECT_GT(zeros, static_cast<long>(dark.size() * 4 / 10));
    EXPECT_LT(*std::max_element(dark.begin(), dark.end()), 30);
}

TEST(SkyScene, StarsHaveTheSetWidthAndCarryTheirFlux) {
    for (const double fwhm : {1.5, 4.0}) {
        SkyOptions scene = flat_sky(0);
        scene.star_count = 2000;
        scene.psf_fwhm_px = fwhm;
        const auto stars = sim::scene_stars(scene);
        const SensorState sensor{100, 200, 0, 0, -2000};
        const auto frame = render_whole(stamp_of(scene, sensor));
        size_t measured = 0;
        for (const sim::Star& star : stars) {
            // Bright enough to measure, short of saturating, far from edges and other stars.
            if (star.flux < 5e5 || star.flux > 1.5e6) continue;
            const bool alone = std::none_of(stars.begin(), stars.end(), [&](const auto& other) {
                return &other != &star && std::hypot(other.x - star.x, other.y - star.y) < 40;
            });
            if (!alone || star.x < 30 || star.y < 30 || star.x > kWidth - 30 ||
                star.y > kHeight - 30)
                continue;
            // Three widths out: the noise of farther pixels would swamp the measured width.
            const int reach = static_cast<int>(std::ceil(3 * fwhm)) + 1;
            double total = 0, spread = 0;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const auto px = static_cast<size_t>(static_cast<int>(star.x) + dx);
                    const auto py = static_cast<size_t>(static_cast<int>(star.y) + dy);
                    const double light = pixel_at(frame.get(), px, py) - 200.0;
                    const double ex = static_cast<double>(px) + 0.5 - star.x;
                    const double ey = static_cast<double>(py) + 0.5 - star.y;
                    total += light;
                    spread += light * (ex * ex + ey * ey) / 2;
                }
            }
            const double expected = star.flux * 0.1;
            EXPECT_NEAR(total, expected, expected * 0.03) << "flux of the star at " << star.x;
            // A pixel's own width adds 1/12 to the variance of where its light is counted.
            const double sigma = std::sqrt(spread / total - 1.0 / 12.0);
            EXPECT_NEAR(sigma * 2.3548, fwhm, fwhm * 0.08) << "width of the star at " << star.x;
            ++measured;
        }
        EXPECT_GE(measured, 3u) << "too few stars to measure with width " << fwhm;
    }
}

TEST(SkyScene, DefaultFrameLooksLikeASky) {
    // The camera's own settings after power-on: 100 ms, black level 0, no gain, 22 degrees.
    const auto frame = render_whole(stamp_of(SkyOptions{}, {100, 0, 0, 0, 2200}));
    size_t faint = 0, bright = 0, sampled = 0;
    for (size_t i = sim::kFullStampBytes; i < kFrame; i += 14, ++sampled) {
        const auto value = static_cast<uint16_t>(frame[i] | frame[i + 1] << 8);
        faint += value >= 100 && value <= 400;
        bright += value > 20000;
    }
    EXPECT_GT(faint, sampled * 95 / 100) << "the background is a faint sky";
    EXPECT_GT(bright, 10u) << "a scatter of bright stars";
    EXPECT_LT(bright, sampled / 100);
}

TEST(SkyScene, StarBrightnessesSpanFiveDecadesWithFewBrightOnes) {
    SkyOptions scene;
    scene.star_count = 20000;
    const auto stars = sim::scene_stars(scene);
    ASSERT_EQ(stars.size(), 20000u);
    size_t faint = 0, bright = 0;
    for (const auto& star : stars) {
        EXPECT_GE(star.flux, 2000.0);
        EXPECT_LE(star.flux, 2e8);
        EXPECT_TRUE(star.x >= 0 && star.x < kWidth && star.y >= 0 && star.y < kHeight);
        faint += star.flux < 2e4;
        bright += star.flux > 2e6;
    }
    // N(> F) falls as F^-0.8: 84 % below ten times the faintest, 0.4 % above a thousand times.
    EXPECT_NEAR(static_cast<double>(faint) / 20000.0, 0.842, 0.02);
    EXPECT_NEAR(static_cast<double>(bright) / 20000.0, 0.004, 0.002);
}

// Pixels of a dark frame (10 s, no sky, no stars) more than 200 counts above black.
size_t glowing_pixels(int16_t centi_celsius) {
    SkyOptions scene = flat_sky(0);
    scene.hot_pixel_count = 6000;
    const auto frame = render_whole(stamp_of(scene, {10000, 100, 0, 0, centi_celsius}));
    size_t glowing = 0;
    for (size_t i = sim::kFullStampBytes; i < kFrame; i += 2)
        glowing += (frame[i] | frame[i + 1] << 8) > 300;
    return glowing;
}

TEST(SkyScene, CoolingDimsTheHotPixels) {
    const size_t warm = glowing_pixels(2200);
    const size_t cold = glowing_pixels(-2000);
    // Warm, every hot pixel (30 to 3000 times the normal dark current) stands out; 42 degrees
    // colder, only those above about 400 times do.
    EXPECT_NEAR(static_cast<double>(warm), 6000.0, 60.0);
    EXPECT_NEAR(static_cast<double>(cold), 6000.0 * 0.43, 200.0);
}

TEST(SkyScene, SameStampSameBitsInAnyPiecesOtherFramesOtherNoise) {
    SkyOptions scene;
    scene.seed = 77;
    const FrameStamp stamp = stamp_of(scene, {100, 100, 0, 0, 1500}, 5);
    const auto whole = render_whole(stamp);
    // Pieces that start and end inside rows, segments and the stamp.
    auto pieces = std::make_unique_for_overwrite<uint8_t[]>(kFrame);
    for (size_t offset = 0; offset < kFrame;) {
        const size_t length = std::min<size_t>(kFrame - offset, offset == 0 ? 30 : 1'234'566);
        sim::render_frame_bytes(stamp, offset, length, pieces.get() + offset);
        offset += length;
    }
    EXPECT_EQ(std::memcmp(whole.get(), pieces.get(), kFrame), 0);

    const auto next = render_rows(stamp_of(scene, stamp.sensor, 6), 3000, 4);
    const auto same = render_rows(stamp, 3000, 4);
    size_t differing = 0;
    for (size_t i = 0; i < same.size(); ++i) differing += same[i] != next[i];
    EXPECT_GT(differing, same.size() * 8 / 10) << "each frame draws its own noise";

    SkyOptions other = scene;
    other.seed = 78;
    EXPECT_NE(sim::scene_stars(scene)[0].x, sim::scene_stars(other)[0].x);
    EXPECT_EQ(sim::scene_stars(scene)[0].x, sim::scene_stars(scene)[0].x);
}

TEST(SkyPattern, StampCarriesSceneAndStateAndTheCheckFindsEveryChange) {
    SkyOptions scene;
    scene.seed = 9;
    const FrameStamp stamp = stamp_of(scene, {250, 1000, 93, 1, -1234}, 7);
    const auto frame = render_whole(stamp);
    EXPECT_EQ(sim::read_stamp(frame.get()), stamp);
    EXPECT_EQ(sim::stamped_frame_number(frame.get()), 7u);
    // Frame number 7: pixels 0-3 are 7, 0, 0, 0 and pixels 4-7 their complement.
    const uint8_t number[16] = {7,    0,    0,    0,    0,    0,    0,    0,
                                0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(frame.get(), number, 16), 0);
    EXPECT_TRUE(sim::frame_matches(7, frame.get()));
    EXPECT_FALSE(sim::frame_matches(8, frame.get()));

    frame[5'000'001] ^= 0x40;
    EXPECT_EQ(sim::first_mismatch(7, frame.get()), 5'000'001u);
    frame[5'000'001] ^= 0x40;
    frame[kFrame - 1] ^= 1;
    EXPECT_EQ(sim::first_mismatch(7, frame.get()), kFrame - 1);
    frame[kFrame - 1] ^= 1;

    // A broken scene stamp is no stamp; a whole one of other settings does not fit the pixels.
    frame[30] ^= 1;
    EXPECT_FALSE(sim::read_stamp(frame.get()).has_value());
    EXPECT_EQ(sim::first_mismatch(7, frame.get()), 16u);
    frame[30] ^= 1;
    FrameStamp other = stamp;
    other.sensor.black_level = 1001;
    uint8_t bytes[sim::kFullStampBytes];
    sim::full_stamp_bytes(other, bytes);
    std::memcpy(frame.get(), bytes, sizeof bytes);
    EXPECT_GE(sim::first_mismatch(7, frame.get()).value_or(0), sim::kFullStampBytes);

    const uint8_t noise[sim::kFullStampBytes] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_FALSE(sim::stamped_frame_number(noise).has_value());
    EXPECT_FALSE(sim::read_stamp(noise).has_value());
}

TEST(SkyModel, GainRegisterAndFlagMeanTheDecibelsTheLibrarySent) {
    // Register values as the library computes them for 0, 5.0, 9.7, 9.8, 10.0, 20.0 and 36.0 dB.
    const struct {
        uint16_t gain_register;
        uint8_t flag;
        double db;
    } cases[] = {{0, 0, 0.0},   {1792, 0, 5.0},  {2755, 0, 9.7},  {0, 1, 9.8},
                 {93, 1, 10.0}, {2830, 1, 20.0}, {3894, 1, 36.0}, {65535, 1, 9.8 + 36.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(sim::gain_db(c.gain_register, c.flag), c.db, 0.02) << c.gain_register;
    }
}

TEST(SkyModel, OptionsOutsideTheirRangesAreNamed) {
    const struct {
        void (*change)(SkyOptions&);
        bool good;
    } cases[] = {
        {[](SkyOptions&) {}, true},
        {[](SkyOptions& o) { o.star_count = 200000; }, true},
        {[](SkyOptions& o) { o.star_count = 200001; }, false},
        {[](SkyOptions& o) { o.psf_fwhm_px = 0.49; }, false},
        {[](SkyOptions& o) { o.psf_fwhm_px = 20.01; }, false},
        {[](SkyOptions& o) { o.psf_fwhm_px = std::nan(""); }, false},
        {[](SkyOptions& o) { o.sky_level = 10'000'001; }, false},
        {[](SkyOptions& o) { o.hot_pixel_count = 1'000'001; }, false},
    };
    for (const auto& c : cases) {
        SkyOptions options;
        c.change(options);
        EXPECT_EQ(sim::sky_options_problem(options) == nullptr, c.good);
    }
}

}  // namespace
}  // namespace lunvex::test

/*
 * Turns sensor settings into physical rates and sky options into a list of stars. Options pass
 * through one of two gates: a check that names the first problem, or normalized(), which forces
 * them into range. Nothing is kept between calls, so equal options give equal stars.
 */
#include "lunvex_sim/sky_model.hpp"

#include <algorithm>
#include <cmath>

#include "protocol/pixel_format.hpp"
#include "sky_random.hpp"

namespace lunvex::sim {

double gain_db(uint16_t gain_register, uint8_t gain_flag) {
    // The camera acts on a register above the library's largest as on that one.
    const auto held = std::min<uint16_t>(gain_register, kGainRegisterLimit);
    return lunvex_gain_tenths_db(held, gain_flag) / 10.0;
}

double counts_per_electron(const SensorState& state) {
    // Twenty decibels are a factor of ten: 200 tenths from the library make 20.0 dB, hence 10
    // times the counts at 0 dB.
    return kCountsPerElectronAt0dB *
           std::pow(10.0, gain_db(state.gain_register, state.gain_flag) / 20.0);
}

double dark_current(double celsius) {
    return kDarkElectronsPerSecondAt0C * std::exp2(celsius / kDarkDoublingCelsius);
}

const char* sky_options_problem(const SkyOptions& options) {
    if (options.star_count > kMostStars) return "star count above 200000";
    // Negated so that a NaN width, which fails both comparisons, is refused too.
    if (!(options.psf_fwhm_px >= kLeastPsfFwhm && options.psf_fwhm_px <= kMostPsfFwhm))
        return "PSF width outside 0.5 to 20 pixels";
    if (options.sky_level > kMostSkyLevel) return "sky level above 10000000 electrons per second";
    if (options.hot_pixel_count > kMostHotPixels) return "hot pixel count above 1000000";
    return nullptr;
}

SkyOptions normalized(const SkyOptions& options) {
    SkyOptions result = options;
    // Whole hundredths, because the frame stamp stores the width that way: 2.504 becomes 2.5 and
    // is stamped as 250.
    result.psf_fwhm_px =
        std::round(std::clamp(options.psf_fwhm_px, kLeastPsfFwhm, kMostPsfFwhm) * 100.0) / 100.0;
    result.star_count = std::min(options.star_count, kMostStars);
    result.sky_level = std::min(options.sky_level, kMostSkyLevel);
    result.hot_pixel_count = std::min(options.hot_pixel_count, kMostHotPixels);
    return result;
}

std::vector<Star> scene_stars(const SkyOptions& options) {
    SceneRandom random(options.seed, kStarStream);
    std::vector<Star> stars(std::min(options.star_count, kMostStars));
    // N(> F) falls as F^-0.8 between the faintest and the brightest star.
    constexpr double kSlope = 0.8;
    const double floor = std::pow(kBrightestStar / kFaintestStar, -kSlope);
    for (Star& star : stars) {
        // Three draws per star in a fixed order, so a larger star count only appends stars and
        // leaves the earlier ones unchanged.
        star.x = random.unit() * protocol::kFrameWidth;
        star.y = random.unit() * protocol::kFrameHeight;
        // Inverts the power law: a draw of 0 gives share = floor and so kBrightestStar, a draw
        // near 1 gives almost kFaintestStar.
        const double share = floor + (1.0 - floor) * random.unit();
        star.flux = kFaintestStar * std::pow(share, -1.0 / kSlope);
    }
    return stars;
}

}  // namespace lunvex::sim

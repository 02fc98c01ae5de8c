// What the simulated sensor sees and how it turns light into counts. A scene (stars, sky and
// the sensor's hot pixels) is fixed by its options; each frame adds what the camera's state
// at the exposure gives it: the black level, the gain, the exposure time and, through the
// dark current, the sensor temperature. Shot noise and read noise are drawn anew for every
// frame from the scene's seed and the frame number, so that a frame can be rendered again,
// bit for bit, by whoever knows its stamp.
#pragma once

#include <cstdint>
#include <vector>

#include "LunvexClientExtensions.h"

namespace lunvex::sim {

// The scene: fixed for the life of a simulator.
struct SkyOptions {
    uint32_t seed = 0x5EED5EEDu;
    uint32_t star_count = 4000;
    double psf_fwhm_px = 2.5;         // full width at half maximum of a star's image
    uint32_t sky_level = 2000;        // photo-electrons per pixel per second at the field's centre
    uint32_t hot_pixel_count = 6000;  // pixels whose dark current is many times the others'

    bool operator==(const SkyOptions&) const = default;
};

// The camera's state that shapes one frame.
struct SensorState {
    uint32_t exposure_ms = 0;
    uint16_t black_level = 0;    // counts added to every pixel
    uint16_t gain_register = 0;  // as the exposure configuration holds it
    uint8_t gain_flag = 0;       // set: 9.8 dB on top of the register's gain
    int16_t centi_celsius = 0;   // sensor temperature in hundredths of a degree

    bool operator==(const SensorState&) const = default;
};

// The sensor's characteristics.
constexpr double kCountsPerElectronAt0dB = 1.0;
constexpr double kReadNoiseElectrons = 3.0;
constexpr double kDarkElectronsPerSecondAt0C = 0.5;
constexpr double kDarkDoublingCelsius = 6.0;
constexpr double kHotPixelLeastFactor = 30.0;  // a hot pixel's dark current, times a normal one's
constexpr double kHotPixelMostFactor = 3000.0;
constexpr uint16_t kGainRegisterLimit = LUNVEX_GAIN_REGISTER_MAX;  // larger values act as this
constexpr double kSaturation = 65535.0;

// Ranges the options are held to (the scene is rendered once, so these bound its cost).
constexpr uint32_t kMostStars = 200000;
constexpr double kLeastPsfFwhm = 0.5;
constexpr double kMostPsfFwhm = 20.0;
constexpr uint32_t kMostSkyLevel = 10000000;
constexpr uint32_t kMostHotPixels = 1000000;

// The gain in decibels the register and its flag stand for.
double gain_db(uint16_t gain_register, uint8_t gain_flag);
// Counts per photo-electron at that gain.
double counts_per_electron(const SensorState& state);
// A normal pixel's dark current at `celsius`, in electrons per second.
double dark_current(double celsius);
// Why `options` cannot be rendered, or nullptr when they can.
const char* sky_options_problem(const SkyOptions& options);
// The options as a frame stamp carries them (the PSF width to a hundredth of a pixel).
SkyOptions normalized(const SkyOptions& options);

// One star of the scene: where its light falls (pixel coordinates, 0.5 is the first pixel's
// centre) and how much of it, in photo-electrons per second over the whole image of the star.
struct Star {
    double x = 0;
    double y = 0;
    double flux = 0;
};
// The stars of a scene, drawn from its seed: uniform over the field, with fluxes following a
// power law over five decades, as counts of field stars roughly do.
std::vector<Star> scene_stars(const SkyOptions& options);
constexpr double kFaintestStar = 2000.0;
constexpr double kBrightestStar = 2.0e8;

}  // namespace lunvex::sim

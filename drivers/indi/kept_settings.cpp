/*
 * Compares the settings kept from a lost camera with those it reads back, and joins each
 * difference into one comma-separated text.
 */
#include "kept_settings.hpp"

#include <cmath>
#include <cstdio>

#include "camera_values.hpp"

namespace lunvex::indi {

namespace {

std::string both(const char* format, double got, double want) {
    char text[96];
    std::snprintf(text, sizeof text, format, got, want);
    return text;
}

void add(std::string& all, const std::string& one) {
    all += all.empty() ? one : ", " + one;
}

}  // namespace

std::string restored_settings_differ(const KeptSettings& kept,
                                     const lunvex_exposure_config& config) {
    std::string differ;
    const double gain = gain_db_from_config(config.gain_flag, config.gain);
    // Gains come in tenths of a decibel, so half a step absorbs floating-point noise and still
    // catches a difference of one step.
    if (std::fabs(gain - kept.gain_db) > 0.05)
        add(differ, both("gain %.1f dB, not %.1f dB", gain, kept.gain_db));
    if (config.black_level != kept.offset)
        add(differ, both("black level %.0f, not %.0f", config.black_level, kept.offset));
    if (kept.exposure_speed == 0) return differ;
    // The camera's figure is compared in whole milliseconds, so the kept seconds are rounded the
    // same way: 0.1234 s is expected back as 123 ms.
    const auto want_ms = static_cast<double>(std::llround(kept.exposure_s * 1000.0));
    if (config.exposure_ms != want_ms)
        add(differ, both("exposure %.0f ms, not %.0f ms", config.exposure_ms, want_ms));
    if (config.exposure_speed != kept.exposure_speed)
        add(differ,
            both("exposure speed %.0f, not %.0f", config.exposure_speed, kept.exposure_speed));
    return differ;
}

}  // namespace lunvex::indi

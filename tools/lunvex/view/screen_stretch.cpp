#include "screen_stretch.hpp"

#include <algorithm>
#include <cmath>

namespace lunvex::view {
namespace {

constexpr double kFullScale = 65535.0;
constexpr double kShadowsClip = -2.8;
constexpr double kTargetBackground = 0.25;
// How hard log and asinh lift the faint end: enough to show a sky and the stars' wings.
constexpr double kLogScale = 1000.0;
constexpr double kAsinhScale = 10.0;

}  // namespace

std::optional<StretchKind> stretch_kind(std::string_view name) {
    if (name == "auto") return StretchKind::Automatic;
    if (name == "linear") return StretchKind::Linear;
    if (name == "log") return StretchKind::Log;
    if (name == "asinh") return StretchKind::Asinh;
    return std::nullopt;
}

const char* stretch_name(StretchKind kind) {
    switch (kind) {
        case StretchKind::Automatic:
            return "auto";
        case StretchKind::Linear:
            return "linear";
        case StretchKind::Log:
            return "log";
        case StretchKind::Asinh:
            return "asinh";
    }
    return "auto";
}

double midtones(double m, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    if (x == m) return 0.5;
    return (m - 1) * x / ((2 * m - 1) * x - m);
}

Levels automatic_levels(const Figures& figures) {
    Levels levels;
    const double median = figures.median / kFullScale;
    const double mad = figures.mad / kFullScale;
    // A frame without spread (a flat field of one value) clips nothing: its median stays mid-grey.
    const double shadows = mad > 0 ? std::clamp(median + kShadowsClip * mad, 0.0, 1.0) : 0.0;
    levels.low = shadows * kFullScale;
    levels.high = kFullScale;
    const double x = shadows < 1 ? (median - shadows) / (1 - shadows) : 0;
    // The balance m with midtones(m, x) = 0.25; the function is its own inverse in this sense.
    levels.midtone = x > 0 ? std::clamp(midtones(kTargetBackground, x), 1e-6, 1 - 1e-6) : 0.5;
    return levels;
}

double stretched(StretchKind kind, const Levels& levels, double value) {
    const double span = std::max(levels.high - levels.low, 1e-9);
    const double t = std::clamp((value - levels.low) / span, 0.0, 1.0);
    switch (kind) {
        case StretchKind::Automatic:
            return midtones(levels.midtone, t);
        case StretchKind::Linear:
            return t;
        case StretchKind::Log:
            return std::log1p(kLogScale * t) / std::log1p(kLogScale);
        case StretchKind::Asinh:
            return std::asinh(kAsinhScale * t) / std::asinh(kAsinhScale);
    }
    return t;
}

void build_table(StretchKind kind, const Levels& levels, StretchTable& table) {
    for (size_t v = 0; v < table.size(); ++v) {
        const double y = stretched(kind, levels, static_cast<double>(v));
        table[v] = static_cast<uint8_t>(std::lround(std::clamp(y, 0.0, 1.0) * 255.0));
    }
}

}  // namespace lunvex::view

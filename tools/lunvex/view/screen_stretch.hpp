// How 16-bit values become screen brightness: the stretch the user picks, made into a table of
// 65536 entries so that applying it costs one load per pixel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame_survey.hpp"

namespace lunvex::view {

enum class StretchKind : uint8_t { Automatic, Linear, Log, Asinh };

std::optional<StretchKind> stretch_kind(std::string_view name);
const char* stretch_name(StretchKind kind);

// The levels a stretch maps: `low` to black, `high` to white, in counts; `midtone` the
// midtones balance of the automatic stretch (0.5 is no change).
struct Levels {
    double low = 0;
    double high = 65535;
    double midtone = 0.5;
};

// The usual automatic screen stretch: shadows clipped at the median minus 2.8 normalised
// median absolute deviations, highlights at the top of the range, and the midtones balance
// that puts the median at a quarter of the screen's range.
Levels automatic_levels(const Figures& figures);

// The midtones transfer function of balance m at x (both 0 to 1): 0, m and 1 go to 0, 0.5, 1.
double midtones(double m, double x);

// The stretch of `kind` between `levels` at `value`, 0 to 1. Linear, log and asinh take
// low and high (high above low); the automatic stretch takes all three.
double stretched(StretchKind kind, const Levels& levels, double value);

using StretchTable = std::array<uint8_t, 65536>;
void build_table(StretchKind kind, const Levels& levels, StretchTable& table);

}  // namespace lunvex::view

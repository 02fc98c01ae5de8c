#include "thermal_model.hpp"

#include <algorithm>
#include <cmath>

namespace lunvex::sim {
namespace {
constexpr double kReachedBand = 0.05;  // closer than this counts as holding
constexpr double kWarmingShare = 0.7;  // drifting back without a cooler is a little slower
}  // namespace

ThermalModel::ThermalModel(double ambient, double rate_per_s, double now_s)
    : ambient_(ambient), rate_(rate_per_s), temperature_(ambient), last_s_(now_s) {}

double ThermalModel::target() const {
    if (!cooling_) return ambient_;
    return std::clamp(setpoint_, ambient_ - kCapacity, ambient_);
}

void ThermalModel::advance(double now_s) {
    const double elapsed = std::max(0.0, now_s - last_s_);
    last_s_ = std::max(last_s_, now_s);
    const double goal = target();
    const double rate = cooling_ ? rate_ : rate_ * kWarmingShare;
    const double step = rate * elapsed;
    if (std::abs(goal - temperature_) <= step) {
        temperature_ = goal;
    } else {
        temperature_ += goal > temperature_ ? step : -step;
    }
}

void ThermalModel::enable(double setpoint, double now_s) {
    advance(now_s);
    cooling_ = true;
    setpoint_ = setpoint;
}

void ThermalModel::disable(double now_s) {
    advance(now_s);
    cooling_ = false;
}

void ThermalModel::set_ambient(double ambient, double now_s) {
    advance(now_s);
    ambient_ = ambient;
}

ThermalSample ThermalModel::sample(double now_s) {
    advance(now_s);
    ThermalSample result{temperature_, 0.0};
    if (!cooling_) return result;
    // Holding a temperature costs in proportion to its distance below ambient; pulling down
    // towards the set point costs most of what the cooler has.
    const double holding = 100.0 * (ambient_ - temperature_) / kCapacity;
    const bool pulling = temperature_ - target() > kReachedBand;
    const double effort = pulling ? 70.0 + holding : (holding > 0.0 ? 5.0 + holding : 0.0);
    result.power = std::clamp(effort, 0.0, 100.0);
    return result;
}

}  // namespace lunvex::sim

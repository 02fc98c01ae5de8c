// lunvex cool: the sensor's set point moved step by step at a ramp, a wait until the sensor
// has settled, and a warm-up ramp before the cooler is switched off.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace lunvex::tool {

struct CoolOptions {
    std::string camera;
    std::string host_ip;
    std::optional<int> target_c;
    std::optional<double> ramp_c_per_min;
    bool wait = false;
    double tolerance_c = 0.5;
    double settle_s = 30;
    double wait_limit_s = 3600;
    int power = 1;  // the cooler-power setting, 1 to 8
    bool off = false;
    double interval_s = 1;
    bool json = false;
};

CLI::App* add_cool(CLI::App& app, CoolOptions& options, const std::string& footer);
int run_cool(const CoolOptions& options);

}  // namespace lunvex::tool

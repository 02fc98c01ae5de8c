// lunvex monitor: temperature, cooler power, alarms and the stream's statistics at an
// interval, for a night: to a CSV file, as JSON records, as lines, or on a terminal as a small
// chart of the last minutes. A camera that stops answering for a while is marked, not fatal.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace lunvex::tool {

struct MonitorOptions {
    std::string camera;
    std::string host_ip;
    double interval_s = 1;
    std::optional<double> duration_s;
    std::string csv;
    double chart_minutes = 10;
    bool json = false;
};

CLI::App* add_monitor(CLI::App& app, MonitorOptions& options, const std::string& footer);
int run_monitor(const MonitorOptions& options);

}  // namespace lunvex::tool

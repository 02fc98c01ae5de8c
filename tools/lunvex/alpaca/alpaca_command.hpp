// lunvex alpaca: the cameras named as Alpaca camera devices 0, 1, ... over HTTP, found by
// Alpaca discovery when the server listens beyond loopback.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lunvex::tool {

struct AlpacaOptions {
    std::vector<std::string> cameras;
    std::string host_ip;
    uint16_t port = 11111;
    std::string listen = "127.0.0.1";
    uint16_t discovery_port = 32227;
    std::string user;
    std::string password_file;
    std::optional<double> pixel_size_um;
    std::optional<double> ramp_c_per_min;
    int cooling_power = 1;
};

CLI::App* add_alpaca(CLI::App& app, AlpacaOptions& options, const std::string& footer);
int run_alpaca(const AlpacaOptions& options);

}  // namespace lunvex::tool

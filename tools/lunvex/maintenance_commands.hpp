// The commands that change a camera for good: its stored addresses, a restart, the factory
// settings, new firmware, a new EEPROM image. Each asks first unless --yes is given, checks
// its input before anything is sent, and reports what it changed.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace lunvex::tool {

struct MaintenanceOptions {
    std::string camera;
    std::string host_ip;
    std::string value;  // the address or the file of the command
    bool yes = false;
    bool json = false;
};

// Adds set-ip, set-host-ip, reboot, factory-reset, firmware and eeprom to `app`; all share
// `options`, since one subcommand runs. Returns them, in that order.
std::vector<CLI::App*> add_maintenance_commands(CLI::App& app, MaintenanceOptions& options,
                                                const std::string& footer);

// Runs the one of `commands` that was chosen.
int run_maintenance(const CLI::App& chosen, const MaintenanceOptions& options);

}  // namespace lunvex::tool

// lunvex-camsim's command line: every option checked, so that a typing error stops the program
// with a message naming the option instead of starting a camera unlike the one asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lunvex_sim/camera_simulator.hpp"
#include "lunvex_sim/fault_plan.hpp"

namespace lunvex::camsim {

struct CamsimOptions {
    sim::SimulatorConfig camera;  // the first camera; the others count on from it
    unsigned cameras = 1;
    sim::FaultPlan faults;
    std::optional<unsigned> mute_ms;  // silent for this long after the start
    bool console = false;             // operator commands from standard input, terminal or not
    std::string control_path;         // the control socket; empty: none
    std::vector<std::string> send;    // commands for a running camsim's control socket
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    std::optional<CamsimOptions> options;
    std::string error;  // names the option and the value at fault
};

ParsedOptions parse_options(int argc, char* const* argv);

// The configuration of each camera: consecutive camera and host addresses and serial numbers.
std::vector<sim::SimulatorConfig> camera_configs(const CamsimOptions& options);

std::string help_text();

}  // namespace lunvex::camsim

// lunvex-camsim's command line: every option checked, so that a typing error stops the program
// with a message naming the option instead of starting a camera unlike the one asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lunvex_sim/camera_simulator.hpp"
#include "lunvex_sim/fault_plan.hpp"

namespace lunvex::camsim {

// One camera as it starts.
struct CameraSetup {
    sim::SimulatorConfig config;
    sim::FaultPlan faults;
    std::optional<unsigned> mute_ms;  // silent for this long after the start
    bool unplug = false;              // and without pixel stream
};

struct CamsimOptions {
    sim::SimulatorConfig camera;  // the first camera; the others count on from it
    unsigned cameras = 1;
    bool cameras_given = false;
    sim::FaultPlan faults;
    std::optional<unsigned> mute_ms;  // silent for this long after the start
    bool unplug = false;              // and without pixel stream
    bool console = false;             // operator commands from standard input, terminal or not
    std::string control_path;         // the control socket; empty: none
    std::vector<std::string> send;    // commands for a running camsim's control socket
    std::string config_path;          // the camera list; empty: none
    std::vector<CameraSetup> listed;  // the cameras the list names, in its order
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    std::optional<CamsimOptions> options;
    std::string error;  // names the option and the value at fault
};

ParsedOptions parse_options(int argc, char* const* argv);

// Each camera: those of the camera list, or --cameras of them with consecutive camera and host
// addresses and serial numbers.
std::vector<CameraSetup> camera_setups(const CamsimOptions& options);

// The words of one line as a shell splits them, without its expansions: blanks separate, double
// quotes group. Empty with `why` set for an open quote.
std::optional<std::vector<std::string>> split_words(const std::string& line, std::string& why);

std::string help_text();

}  // namespace lunvex::camsim

// lunvex doctor: whether the host can take the camera's stream at line rate, and for each
// thing that stands in the way the command that fixes it, printed, never run.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace lunvex::tool {

struct DoctorOptions {
    std::string camera;  // empty: the host alone, towards the factory address
    std::string host_ip;
    double stream_s = 3;
    bool json = false;
};

CLI::App* add_doctor(CLI::App& app, DoctorOptions& options, const std::string& footer);
int run_doctor(const DoctorOptions& options);

}  // namespace lunvex::tool

// The camera argument and --host-ip, as every command on one camera takes them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace lunvex::tool {

void add_camera_options(CLI::App& command, std::string& camera, std::string& host_ip);

}  // namespace lunvex::tool

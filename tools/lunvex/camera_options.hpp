// The camera argument and --host-ip, as every command on one camera takes them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace lunvex::tool {

// An optional camera (`required` false) is described by `help`.
void add_camera_options(CLI::App& command, std::string& camera, std::string& host_ip,
                        bool required = true,
                        const std::string& help =
                            "Camera address or serial number, optionally @HOST: the host "
                            "address to connect from");

}  // namespace lunvex::tool

/*
 * Registers the camera argument and --host-ip with checks that CLI11 runs while parsing, so a
 * malformed value is refused there.
 */
#include "camera_options.hpp"

#include "camera_target.hpp"

namespace lunvex::tool {

void add_camera_options(CLI::App& command, std::string& camera, std::string& host_ip, bool required,
                        const std::string& help) {
    // CLI11 keeps a reference to `camera`, so the string must outlive the parse.
    command.add_option("camera", camera, help)
        ->required(required)
        ->check(CLI::Validator(check_camera, "CAMERA"));
    command
        .add_option("--host-ip", host_ip,
                    "Host address to connect from (default: the one the camera stores, where it "
                    "sends its frames)")
        ->check(CLI::Validator(check_ipv4, "IPV4"));
}

}  // namespace lunvex::tool

// lunvex view: the camera's live view in a web browser, served by the tool itself.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace lunvex::tool {

struct ViewOptions {
    std::string camera;
    std::string host_ip;
    uint16_t port = 8090;
    std::string listen = "127.0.0.1";
    std::string save_dir;
    double exposure_s = 0.1;
    std::string mode = "normal";
    bool start = false;
};

CLI::App* add_view(CLI::App& app, ViewOptions& options, const std::string& footer);
int run_view(const ViewOptions& options);

}  // namespace lunvex::tool

// Helpers of the setup-file tests: a file's bytes, and camera properties that differ only in
// what the setup file records.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "LunvexClient.h"

namespace lunvex::test {

// The whole file, byte for byte; nothing when it cannot be opened.
inline std::optional<std::string> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The entry of setup_camera(1234), written out as the file must hold it.
inline constexpr std::string_view kCamera1234Entry =
    "    <camera>\n"
    "        <serial_number>1234</serial_number>\n"
    "        <camera_ip>10.0.0.2</camera_ip>\n"
    "        <host_ip>10.0.0.1</host_ip>\n"
    "        <pixel_data_cam_port>2137</pixel_data_cam_port>\n"
    "        <pixel_data_host_port>2138</pixel_data_host_port>\n"
    "        <commands_cam_port>2140</commands_cam_port>\n"
    "        <commands_host_port>2139</commands_host_port>\n"
    "    </camera>\n";

// A camera at 10.0.0.2 expecting host 10.0.0.1 unless told otherwise, with the usual ports.
inline lunvex_camera_properties setup_camera(uint64_t serial, uint32_t local_ip = 0x0A000002,
                                             uint32_t host_ip = 0x0A000001) {
    lunvex_camera_properties properties{};
    properties.serial_number = serial;
    properties.local_ip = local_ip;
    properties.host_ip = host_ip;
    properties.pixel_data_cam_port = 2137;
    properties.pixel_data_host_port = 2138;
    properties.commands_cam_port = 2140;
    properties.commands_host_port = 2139;
    properties.exposure_ms = 999;  // not part of an entry
    return properties;
}

}  // namespace lunvex::test

// Naming a camera on the command line: by its IPv4 address (the host address is the one the
// routing table picks to reach it, unless --host-ip names one) or by its serial number, which
// discovery resolves. And the connected handle, owned.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LunvexClient.h"

namespace lunvex::tool {

struct CameraName {
    std::string text;       // as the user wrote it
    std::string camera_ip;  // empty when named by serial number
    std::optional<uint64_t> serial;
};

// nullopt when `text` is neither a dotted IPv4 address nor a serial number (decimal digits).
std::optional<CameraName> parse_camera_name(const std::string& text);
bool is_ipv4(const std::string& text);

// Command-line checks, so that a bad argument is refused before anything is sent: empty when
// `text` is good, else the message.
std::string check_camera(const std::string& text);
std::string check_ipv4(const std::string& text);

// The local address the system would send from to reach `camera_ip`; empty when none.
std::string host_address_towards(const std::string& camera_ip);
// The name of the adapter holding `host_ip`; empty when none does.
std::string adapter_of(const std::string& host_ip);

struct HandleDeleter {
    void operator()(lunvex_camera* camera) const { lunvex_camera_destroy(camera); }
};
using Handle = std::unique_ptr<lunvex_camera, HandleDeleter>;

struct Connected {
    Handle handle;
    std::string camera_ip;
    std::string host_ip;
};

// The address of the camera that `name` gives by serial number, found by discovery, and the
// host address that reaches it unless `host_ip` already names one; an exit code, the reason
// printed.
int resolve_serial(const CameraName& name, std::string& camera_ip, std::string& host_ip);

// Resolves `name` (discovery for a serial number) and connects. On failure prints the reason
// and returns the exit code in `exit_code`.
std::optional<Connected> connect_camera(const CameraName& name, const std::string& host_ip,
                                        int& exit_code);

// Connects to each discovered camera in turn and reads its serial number and versions.
struct Discovered {
    std::string camera_ip;
    std::string host_ip;
    std::string adapter;
    int32_t status = 0;  // of the identity read; the fields below are valid when 0
    uint64_t serial = 0;
    lunvex_version_info versions{};
};
int32_t discover(std::vector<Discovered>& found);

}  // namespace lunvex::tool

// Naming a camera on the command line: by its IPv4 address or by its serial number, which
// discovery resolves, either followed by @HOST to name the host address to connect from. Without
// one (nor --host-ip) the host address is the one the camera stores, which is where it sends its
// frames (host_rule.hpp). And the connected handle, owned.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LunvexClient.h"
#include "host_rule.hpp"

namespace lunvex::tool {

struct CameraName {
    std::string text;       // as the user wrote it
    std::string camera_ip;  // empty when named by serial number
    std::optional<uint64_t> serial;
    std::string host_ip;  // from CAMERA@HOST, else empty
};

// nullopt when `text` is neither a dotted IPv4 address nor a serial number (decimal digits),
// each optionally followed by @ and a dotted IPv4 address.
std::optional<CameraName> parse_camera_name(const std::string& text);
bool is_ipv4(const std::string& text);

// Command-line checks, so that a bad argument is refused before anything is sent: empty when
// `text` is good, else the message.
std::string check_camera(const std::string& text);
std::string check_ipv4(const std::string& text);

// The local address the system would send from to reach `camera_ip`; empty when none.
std::string host_address_towards(const std::string& camera_ip);
// The folder of the library's setup file: $XDG_DATA_HOME/Lunvex, else ~/.local/share/Lunvex.
std::string setup_folder();

// This machine's IPv4 addresses.
std::vector<LocalAddress> local_addresses();
// The name of the adapter that receives datagrams sent to `host_ip` (loopback included);
// empty when none does.
std::string adapter_of(const std::string& host_ip);

// The host address given for `name`: its @HOST, else `host_ip` (--host-ip). Empty with the
// message in `problem` when both are given and differ.
std::string given_host(const CameraName& name, const std::string& host_ip, std::string& problem);

struct HandleDeleter {
    void operator()(lunvex_camera* camera) const { lunvex_camera_destroy(camera); }
};
using Handle = std::unique_ptr<lunvex_camera, HandleDeleter>;

struct Connected {
    Handle handle;
    std::string camera_ip;
    std::string host_ip;
    std::string stored_host_ip;  // where the camera sends its frames
};

// Where a camera is and what is known of its host address before a connect.
struct Target {
    std::string camera_ip;
    std::string given_host;   // named by the user, else empty
    std::string stored_host;  // the camera's, when discovery read it; else empty
};

// The address of the camera that `name` gives by serial number, found by discovery, with the
// host address it stores; an exit code, the reason printed.
int resolve_serial(const CameraName& name, Target& target);

// The target of `name` with `host_ip` (--host-ip): discovery for a serial number. An exit
// code, the reason printed.
int resolve_target(const CameraName& name, const std::string& host_ip, Target& target);

// Whether the connection is for the camera's frames. Without them (commands, properties,
// temperature) an address on which no frame would arrive is worth a note, not a refusal: the
// way to mend it (set-host-ip) goes through such a connection.
enum class Purpose { Commands, Frames };

// The outcome of connecting by the host rule: the connection, or none with the exit code;
// and the rule's choice, whose problem has been printed (as an error when it blocks `purpose`,
// else as a note).
struct Connection {
    std::optional<Connected> camera;
    int exit_code = 0;
    int32_t status = 0;  // of the last connect
    std::string from;    // the host address of the last connect
    HostChoice choice;   // empty until the camera's stored host address was read
};

// The address a connect to `target` starts from (see connect_target); empty when no adapter
// reaches the camera.
std::string first_host(const Target& target);

// Connects from the given host address, else from the one discovery read, else from the
// routes' choice; then reads the host address the camera stores and, when this machine holds
// it and it is not the one connected from, connects again from it. Prints what went wrong
// unless `speak` is false.
Connection connect_target(const Target& target, Purpose purpose, bool speak = true);

// Resolves `name` (discovery for a serial number) and connects for `purpose`. On failure
// prints the reason and returns the exit code in `exit_code`.
std::optional<Connected> connect_camera(const CameraName& name, const std::string& host_ip,
                                        int& exit_code, Purpose purpose = Purpose::Commands);

// Connects to each discovered camera in turn and reads its serial number and versions.
struct Discovered {
    std::string camera_ip;
    std::string host_ip;
    std::string adapter;
    int32_t status = 0;  // of the identity read; the fields below are valid when 0
    uint64_t serial = 0;
    std::string stored_host_ip;
    lunvex_version_info versions{};
};
int32_t discover(std::vector<Discovered>& found);

}  // namespace lunvex::tool

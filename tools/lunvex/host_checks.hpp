// What the host offers the camera, read only: sysfs, /proc, the adapter's settings through
// the ethtool ioctl and the addresses through getifaddrs. Nothing here changes the host; a
// failed check carries the command that would fix it, as text for the user to run.
#pragma once

#include <string>
#include <vector>

#include "host_verdicts.hpp"

namespace lunvex::tool {

// The checks of the host towards `camera_ip`, through the adapter that receives `host_ip`
// (empty when no adapter reaches the camera; the adapter checks then fail). `expected_host`:
// where the camera sends its frames, when known; the fixes that add an address name it.
std::vector<Check> host_checks(const std::string& camera_ip, const std::string& host_ip,
                               const std::string& expected_host, unsigned cameras);

}  // namespace lunvex::tool

// A camera that went away, connected again: the one piece that the capture, the live view and
// the Alpaca server share to ride out a power blip, a restarted switch or a reseated cable. The
// handle is connected anew rather than kept: a connection counts its stream from its connect
// and gives up its clock synchronisation at the first silence, so only a fresh one brings a
// rebooted camera's clock right again. And never another camera than the one that went.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "LunvexClient.h"
#include "LunvexClientExtensions.h"

namespace lunvex::tool {

enum class Return {
    Back,     // connected again, the same camera
    Again,    // not yet: `problem` says why; the handle is disconnected
    Refused,  // another camera answers there: `problem` says so; the handle is disconnected
};

// Connects the disconnected `handle` to `camera_ip` from `host_ip` and reads the serial number,
// which must be `serial`, the one the camera had `since` ("the capture began"); nothing else is
// sent to another camera.
Return connect_same_camera(lunvex_camera* handle, const std::string& camera_ip,
                           const std::string& host_ip, uint64_t serial, const std::string& since,
                           std::string& problem);

// Waits the pause before reconnect attempt `attempt` (backoff_s), no later than `end`, looking
// at `stop` every 50 ms. False when the attempt is not to be made: stopped, or `end` reached.
bool pause_before_attempt(unsigned attempt, std::chrono::steady_clock::time_point end,
                          const std::function<bool()>& stop);

// What a tool sets on a camera it connected: at the start, and again after the camera came back.
struct CameraSettings {
    uint32_t speed = LUNVEX_SPEED_NORMAL;
    double exposure_s = 0;
    std::optional<uint16_t> gain;  // the camera's code, tenths of a dB
    std::optional<uint16_t> offset;
    std::optional<int16_t> cooling_c;  // cooling switched on towards this set point
};

// Sets `settings` on the connected `handle`, exposure first, then gain, offset and cooling:
// "" when all took, else the first failure in words ("gain setting of IP failed: ...").
std::string apply_settings(lunvex_camera* handle, const std::string& camera_ip,
                           const CameraSettings& settings);

// A time away as the messages give it: "8.3 s".
std::string away_seconds_text(double seconds);

}  // namespace lunvex::tool

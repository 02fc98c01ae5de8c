/*
 * Holds the steps for taking a camera up again: wait out a pause, connect and compare the serial
 * number, then send the settings. The settings belong after a connect that returned Back, since
 * the other two results leave the handle disconnected. Nothing is remembered between calls: the
 * attempt number, the deadline and the stop test come from the caller.
 */
#include "camera_return.hpp"

#include <cmath>
#include <cstdio>
#include <thread>

#include "reconnect_rules.hpp"
#include "report.hpp"

namespace lunvex::tool {

Return connect_same_camera(lunvex_camera* handle, const std::string& camera_ip,
                           const std::string& host_ip, uint64_t serial, const std::string& since,
                           std::string& problem) {
    auto again = [&](const std::string& why) {
        problem = why;
        // A late failure of the connect leaves the handle connected; a disconnect of one that
        // is not answers at once.
        lunvex_camera_disconnect(handle);
        return Return::Again;
    };
    if (const int32_t status = lunvex_camera_connect(handle, camera_ip.c_str(), host_ip.c_str());
        status != 0) {
        return again(status_message("connect to " + camera_ip + " failed", status));
    }
    lunvex_camera_properties properties{};
    if (const int32_t status = lunvex_camera_get_properties(handle, &properties); status != 0) {
        return again(status_message("properties read of " + camera_ip + " failed", status));
    }
    // An address may have passed to another camera in the meantime, so it proves nothing by
    // itself; the serial number decides before any setting is sent.
    if (properties.serial_number != serial) {
        lunvex_camera_disconnect(handle);
        problem = "the camera answering at " + camera_ip + " has serial number " +
                  std::to_string(properties.serial_number) + ", not " + std::to_string(serial) +
                  " as when " + since + ": refused, no frame taken from it";
        return Return::Refused;
    }
    return Return::Back;
}

bool pause_before_attempt(unsigned attempt, std::chrono::steady_clock::time_point end,
                          const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    // Whole milliseconds, so a backoff of 0.25 s becomes 250.
    const Clock::time_point next =
        Clock::now() + std::chrono::milliseconds(std::llround(backoff_s(attempt) * 1000));
    while (!stop() && Clock::now() < std::min(next, end)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop also ends on a stop or at `end`, so both are asked again here; `stop` must keep
    // answering true once it has done so.
    return !stop() && Clock::now() < end;
}

std::string apply_settings(lunvex_camera* handle, const std::string& camera_ip,
                           const CameraSettings& settings) {
    constexpr uint16_t kCoolingOption = 1;
    const auto failed = [&camera_ip](const char* what, int32_t status) {
        return status_message(std::string(what) + " of " + camera_ip + " failed", status);
    };
    // A failure returns at once and undoes nothing: if the gain fails, the new exposure is already
    // set and offset and cooling are not sent.
    if (const int32_t s =
            lunvex_camera_set_exposure(handle, settings.speed, settings.exposure_s, 0);
        s != 0)
        return failed("exposure setting", s);
    // Tests whether a gain was given, not its value: 0 is sent, an empty one leaves the camera's
    // own.
    if (settings.gain) {
        if (const int32_t s = lunvex_camera_set_gain(handle, *settings.gain); s != 0)
            return failed("gain setting", s);
    }
    if (settings.offset) {
        if (const int32_t s = lunvex_camera_set_offset(handle, *settings.offset); s != 0)
            return failed("offset setting", s);
    }
    if (settings.cooling_c) {
        if (const int32_t s =
                lunvex_camera_enable_cooling(handle, *settings.cooling_c, kCoolingOption);
            s != 0)
            return failed("cooling switch-on", s);
    }
    return "";
}

std::string away_seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace lunvex::tool

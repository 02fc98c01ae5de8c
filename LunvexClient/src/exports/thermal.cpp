// Temperature, cooling and alarms: one transaction each, nothing cached.
#include <cstdio>

#include "connection/handle.hpp"
#include "exports/boundary.hpp"
#include "protocol/thermal_codec.hpp"

extern "C" {

// The caller's record is assigned after the query has succeeded, so a failed status leaves its
// former contents in place.
LUNVEX_API int32_t lunvex_camera_get_temp_power(lunvex_camera* camera,
                                                lunvex_temp_power* temp_power) try {
    if (!lunvex::is_connected(camera) || temp_power == nullptr) return LUNVEX_EINVAL;
    lunvex::Reply reply;
    const int32_t status = lunvex::query(camera, lunvex::commands::kReadTempPower, reply);
    if (status != 0) return status;
    *temp_power = lunvex::protocol::temp_power_from_payload(reply.payload);
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_enable_cooling(lunvex_camera* camera, int16_t setpoint_celsius,
                                                uint16_t cooling_option) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    // Checked before the command is issued, so a refused setpoint or option returns its own status
    // and nothing is sent to the camera.
    if (const int32_t status =
            lunvex::protocol::check_cooling_arguments(setpoint_celsius, cooling_option);
        status != 0)
        return status;
    return lunvex::command(
        camera, lunvex::commands::kEnableCooling,
        lunvex::protocol::enable_cooling_payload(setpoint_celsius, cooling_option));
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_disable_cooling(lunvex_camera* camera,
                                                 uint16_t cooling_option) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    // As with enabling, the option is checked before anything is sent; there is no setpoint to
    // check here.
    if (const int32_t status = lunvex::protocol::check_cooling_option(cooling_option); status != 0)
        return status;
    return lunvex::command(camera, lunvex::commands::kDisableCooling,
                           lunvex::protocol::disable_cooling_payload(cooling_option));
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_get_alarms(lunvex_camera* camera, lunvex_alarms* alarms) try {
    if (!lunvex::is_connected(camera) || alarms == nullptr) return LUNVEX_EINVAL;
    lunvex::Reply reply;
    // The reply is decoded only once this status is 0; on a failure the caller's alarms stay as
    // they were.
    const int32_t status = lunvex::query(camera, lunvex::commands::kReadAlarms, reply);
    if (status != 0) return status;
    *alarms = lunvex::protocol::alarms_from_payload(reply.payload);
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

// Prints the alarms the caller passes in and does not read them from the camera, so
// lunvex_camera_get_alarms has to fill the record first. A connected handle is still needed, for
// the properties.
LUNVEX_API int32_t lunvex_camera_print_alarms(lunvex_camera* camera,
                                              const lunvex_alarms* alarms) try {
    // The serial number names the camera in every line, so nothing prints without it.
    lunvex_camera_properties properties{};
    if (const int32_t status = lunvex_camera_get_properties(camera, &properties); status != 0)
        return status;
    // fputs adds no line end, so the lines reach stdout exactly as alarm_lines built them. The
    // pointer is passed on even when it is null.
    for (const std::string& line : lunvex::protocol::alarm_lines(properties.serial_number, alarms))
        std::fputs(line.c_str(), stdout);
    // A null record is reported only here, after the properties read and the printing, so a failed
    // properties read takes precedence over it.
    return alarms == nullptr ? LUNVEX_EINVAL : 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

}  // extern "C"

/*
 * Gathers the camera's own account of itself into a frame's metadata. The configuration,
 * properties and version reads run in a chain that stops at the first failure, and the temperature
 * is a separate call, so it can be refreshed without the other three.
 */
#include "camera_meta.hpp"

#include <cmath>

#include "camera_units.hpp"
#include "report.hpp"

namespace lunvex::tool {

int32_t read_camera_meta(lunvex_camera* camera, const std::string& camera_ip, FrameMeta& meta,
                         std::string& step, lunvex_exposure_config* reported) {
    lunvex_exposure_config config{};
    lunvex_camera_properties properties{};
    lunvex_version_info versions{};
    int32_t status = lunvex_camera_get_exposure_config(camera, &config);
    step = "exposure configuration read";
    if (status == 0) {
        status = lunvex_camera_get_properties(camera, &properties);
        step = "properties read";
    }
    if (status == 0) {
        status = lunvex_camera_get_firmware_version(camera, &versions);
        step = "version read";
    }
    // Nothing has been written to `meta` or `reported` yet, so a failure leaves both as they were,
    // while `step` still names the read that failed.
    if (status != 0) return status;
    step.clear();
    if (reported != nullptr) *reported = config;
    meta.exposure_s = config.exposure_ms / 1000.0;
    meta.gain_db = gain_db(config);
    meta.offset = config.black_level;
    meta.serial = properties.serial_number;
    meta.camera_ip = camera_ip;
    meta.instrument = property_text(properties.manufacturer) + " " +
                      property_text(properties.camera_family) + " " +
                      property_text(properties.name);
    meta.fpga_version = fpga_text(versions);
    meta.firmware_version = firmware_text(versions);
    return 0;
}

void refresh_temperature(lunvex_camera* camera, FrameMeta& meta) {
    lunvex_temp_power thermal{};
    if (lunvex_camera_get_temp_power(camera, &thermal) == 0) {
        // Rounded through hundredths: -9.987 becomes -998.7, then -999, then -9.99.
        meta.ccd_temp_c = std::round(double{thermal.temperature} * 100.0) / 100.0;
    }
}

}  // namespace lunvex::tool

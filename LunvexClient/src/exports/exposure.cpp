// Exposure and sensor settings, exposure starts and stops, and the exposure cache that the
// frame wait reads.
#include "connection/handle.hpp"
#include "exports/boundary.hpp"
#include "platform/clock.hpp"
#include "protocol/byte_order.hpp"
#include "protocol/exposure_codec.hpp"

namespace lunvex {
namespace {

namespace proto = protocol;

constexpr unsigned kStopPauseMs = 5000;
constexpr unsigned kArmPauseMs = 1000;
constexpr int64_t kMinimumLeadUs = 5'000'000;

// There is no command for one setting alone: a setter changes the camera's own configuration.
int32_t read_exposure_config(lunvex_camera* camera, lunvex_exposure_config& config) {
    Reply reply;
    const int32_t status = query(camera, commands::kReadExposureConfig, reply);
    if (status != 0) return status;
    config = proto::exposure_config_from_payload(reply.payload);
    return 0;
}

int32_t write_exposure_config(lunvex_camera* camera, const lunvex_exposure_config& config) {
    const proto::ExposureRequest request = proto::exposure_request(config);
    return command(camera, commands::kWriteExposureConfig, request);
}

// The pause follows a successful command only and holds no lock, so other calls on the
// handle proceed while the camera settles.
int32_t command_then_pause(lunvex_camera* camera, const protocol::StatusCommand& entry,
                           unsigned pause_ms) {
    const int32_t status = command(camera, entry);
    if (status != 0) return status;
    platform::pause_ms(pause_ms);
    return 0;
}

}  // namespace
}  // namespace lunvex

extern "C" {

LUNVEX_API int32_t lunvex_camera_get_exposure_config(lunvex_camera* camera,
                                                     lunvex_exposure_config* config) try {
    if (!lunvex::is_connected(camera) || config == nullptr) return LUNVEX_EINVAL;
    lunvex_exposure_config read{};
    const int32_t status = lunvex::read_exposure_config(camera, read);
    if (status == 0) *config = read;
    return status;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_set_exposure(lunvex_camera* camera, uint32_t exposure_speed,
                                              double exposure_seconds, double delay_seconds) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    if (const int32_t status =
            lunvex::protocol::check_exposure_arguments(exposure_speed, exposure_seconds);
        status != 0)
        return status;
    lunvex_exposure_config config{};
    if (const int32_t status = lunvex::read_exposure_config(camera, config); status != 0)
        return status;
    lunvex::protocol::apply_exposure(config, exposure_speed, exposure_seconds, delay_seconds);
    if (const int32_t status = lunvex::write_exposure_config(camera, config); status != 0)
        return status;
    camera->exposure.set_exposure(config);
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_set_gain(lunvex_camera* camera, uint16_t gain_tenths_db) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    if (gain_tenths_db > lunvex::protocol::kMaxGainTenthsDb) return LUNVEX_ERANGE;
    lunvex_exposure_config config{};
    if (const int32_t status = lunvex::read_exposure_config(camera, config); status != 0)
        return status;
    const lunvex::protocol::GainSetting setting = lunvex::protocol::gain_setting(gain_tenths_db);
    config.gain = setting.gain;
    config.gain_flag = setting.gain_flag;
    return lunvex::write_exposure_config(camera, config);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_set_offset(lunvex_camera* camera, uint16_t black_level) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    if (black_level > lunvex::protocol::kMaxBlackLevel) return LUNVEX_ERANGE;
    lunvex_exposure_config config{};
    if (const int32_t status = lunvex::read_exposure_config(camera, config); status != 0)
        return status;
    config.black_level = black_level;
    return lunvex::write_exposure_config(camera, config);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_start_exposure(lunvex_camera* camera) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    const int32_t status = lunvex::command(camera, lunvex::commands::kStartExposure);
    if (status == 0) camera->exposure.set_timed_start(false);
    return status;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_stop_exposure(lunvex_camera* camera) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    return lunvex::command_then_pause(camera, lunvex::commands::kStopExposure,
                                      lunvex::kStopPauseMs);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_arm_single_electrical_trigger(lunvex_camera* camera) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    return lunvex::command_then_pause(camera, lunvex::commands::kArmTrigger, lunvex::kArmPauseMs);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_start_exposure_at_time_us(lunvex_camera* camera,
                                                           int64_t start_time_us) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    if (start_time_us < 0) return LUNVEX_ERANGE;
    const auto now = static_cast<int64_t>(lunvex::platform::unix_time_us());
    if (start_time_us < now + lunvex::kMinimumLeadUs) return LUNVEX_ERANGE;
    // Written before the request and kept if it fails: the frame wait uses it only while a
    // timed start has succeeded.
    camera->exposure.set_timed_start_wait((start_time_us - now) / 1000);
    uint8_t payload[8];
    lunvex::wire::store_le<uint64_t>(payload, static_cast<uint64_t>(start_time_us));
    const int32_t status = lunvex::command(camera, lunvex::commands::kTimedStart, payload);
    if (status == 0) camera->exposure.set_timed_start(true);
    return status;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

}  // extern "C"

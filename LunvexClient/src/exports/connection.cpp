// Connect, disconnect, liveness and the version query.
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "connection/handle.hpp"
#include "exports/boundary.hpp"
#include "files/setup_file.hpp"
#include "protocol/exposure_codec.hpp"

namespace lunvex {
namespace {

constexpr auto kConnectPause = std::chrono::milliseconds(5000);
constexpr size_t kVersionEntrySize = sizeof(lunvex_version_entry);

void reset_handle(lunvex_camera& camera) {
    camera.connected = 0;
    std::memset(camera.host_ip, 0, sizeof camera.host_ip);
    camera.exposure.reset();
    camera.connection.reset();
}

// Steps that acquire the connection's resources, in order. Any failure is undone by tear_down.
int32_t open_connection(lunvex_camera& camera, const char* camera_ip, const char* host_ip) {
    camera.connection.reset(new (std::nothrow) Connection());
    if (!camera.connection) return LUNVEX_ENOMEM;
    Connection& connection = *camera.connection;
    if (const int status = connection.command.open(camera_ip, host_ip); status != 0) return status;
    if (const int status = connection.pixel.open(camera_ip, host_ip); status != 0) return status;
    std::strncpy(camera.host_ip, host_ip, sizeof camera.host_ip - 1);
    if (const int status = connection.pixel.allocate_ring(); status != 0) return status;
    if (const int status = connection.command.start_receiver(); status != 0) return status;
    if (const int status = connection.pixel.start_receiver(); status != 0) return status;
    if (const int status = connection.clock_sync.start(camera); status != 0) return status;
    camera.connected = 1;
    connection.clock_sync.mark_connected();
    return 0;
}

// Brings the camera to a known state once the connection runs.
int32_t greet_camera(lunvex_camera& camera) {
    Reply reply;
    if (const int32_t status = query(&camera, commands::kReadExposureConfig, reply); status != 0)
        return status;
    const lunvex_exposure_config config = protocol::exposure_config_from_payload(reply.payload);
    camera.exposure.set_exposure(config);
    if (const int32_t status = command(&camera, commands::kStopExposure); status != 0)
        return status;
    // The pause lets the camera settle; it is also when the ring's pages are made resident,
    // so that no page fault lands in the first frames.
    const auto pause_end = std::chrono::steady_clock::now() + kConnectPause;
    camera.connection->pixel.make_ring_resident(pause_end);
    std::this_thread::sleep_until(pause_end);
    return update_setup_file(&camera);
}

}  // namespace
}  // namespace lunvex

extern "C" {

LUNVEX_API int32_t lunvex_camera_connect(lunvex_camera* camera, const char* camera_ip,
                                         const char* host_ip) try {
    if (camera == nullptr || camera_ip == nullptr || host_ip == nullptr) return LUNVEX_EINVAL;
    if (camera->connected.load() != 0) return LUNVEX_EALREADY;
    lunvex::reset_handle(*camera);
    if (const int32_t status = lunvex::open_connection(*camera, camera_ip, host_ip); status != 0) {
        lunvex::tear_down(*camera);
        return status;
    }
    return lunvex::greet_camera(*camera);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EINVAL);
}

LUNVEX_API int32_t lunvex_camera_disconnect(lunvex_camera* camera) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    lunvex::tear_down(*camera);
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EINVAL);
}

LUNVEX_API int32_t lunvex_camera_get_firmware_version(lunvex_camera* camera,
                                                      lunvex_version_info* info) try {
    if (!lunvex::is_connected(camera) || info == nullptr) return LUNVEX_EINVAL;
    lunvex::Reply reply;
    int32_t status = lunvex::query(camera, lunvex::commands::kReadFpgaVersion, reply);
    if (status != 0) return status;
    std::memcpy(&info->fpga_version, reply.payload, lunvex::kVersionEntrySize);
    status = lunvex::query(camera, lunvex::commands::kReadFirmwareVersion, reply);
    if (status != 0) return status;
    std::memcpy(&info->firmware_version, reply.payload, lunvex::kVersionEntrySize);
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API bool is_lunvex_camera_connected(lunvex_camera* camera) try {
    if (camera == nullptr) return false;
    lunvex_version_info scratch;
    if (lunvex_camera_get_firmware_version(camera, &scratch) != 0) return false;
    return camera->connected.load() != 0;
} catch (...) {
    return false;
}

}  // extern "C"

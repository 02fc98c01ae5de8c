// The camera's stored addresses, reboot and factory reset.
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "connection/handle.hpp"
#include "exports/boundary.hpp"
#include "files/setup_file.hpp"
#include "network/adapter_choice.hpp"
#include "platform/address_change.hpp"
#include "platform/clock.hpp"
#include "platform/interface_list.hpp"
#include "protocol/address_text.hpp"
#include "protocol/properties_image.hpp"

namespace lunvex {
namespace {

constexpr unsigned kRebootPauseMs = 5000;
constexpr unsigned kFactoryResetPauseMs = 5000;

int32_t store_address(lunvex_camera* camera, const char* address,
                      const protocol::StatusCommand& entry) {
    if (!is_connected(camera) || address == nullptr) return LUNVEX_EINVAL;
    const auto octets = protocol::read_address_text(address);
    if (!octets) return LUNVEX_EINVAL;
    const int32_t status = command(camera, entry, *octets);
    if (status != 0) return status;
    // The entry is made from the properties the camera now reports, so it shows the new address.
    return update_setup_file(camera);
}

// Gives the adapter that holds `old_host_ip` the address `new_host` in its place. Whether the
// change itself succeeds is not judged here: without the right to change addresses the connect
// that follows cannot bind and reports it.
int32_t readdress_host_adapter(const char* old_host_ip, uint32_t new_host) {
    try {
        std::vector<platform::Interface> interfaces;
        const int error = platform::read_interface_list(interfaces);
        if (error == -ENOMEM) return LUNVEX_EREFUSED;
        if (error != 0) return LUNVEX_ENOENT;
        const auto held = find_adapter_holding(interfaces, old_host_ip);
        if (!held) return LUNVEX_ESRCH;
        (void)platform::replace_interface_address(held->index, held->address, new_host);
        return 0;
    } catch (const std::bad_alloc&) {
        return LUNVEX_EREFUSED;
    }
}

}  // namespace
}  // namespace lunvex

extern "C" {

LUNVEX_API int32_t lunvex_camera_set_camera_ip(lunvex_camera* camera, const char* address) try {
    return lunvex::store_address(camera, address, lunvex::commands::kSetCameraAddress);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_set_expected_host_ip(lunvex_camera* camera,
                                                      const char* address) try {
    return lunvex::store_address(camera, address, lunvex::commands::kSetExpectedHostAddress);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_reboot(lunvex_camera* camera) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    lunvex_camera_properties properties;
    if (const int32_t status = lunvex_camera_get_properties(camera, &properties); status != 0)
        return status;
    if (const int32_t status = lunvex::send_only(camera, lunvex::commands::kReboot); status != 0)
        return status;
    lunvex::platform::pause_ms(lunvex::kRebootPauseMs);
    if (const int32_t status = lunvex_camera_disconnect(camera); status != 0) return status;

    const auto camera_ip = lunvex::protocol::address_text(properties.local_ip);
    const auto host_ip = lunvex::protocol::address_text(properties.host_ip);
    if (std::strncmp(camera->host_ip, host_ip.data(), sizeof camera->host_ip) != 0) {
        const int32_t status = lunvex::readdress_host_adapter(camera->host_ip, properties.host_ip);
        if (status != 0) return status;
    }
    lunvex::platform::pause_ms(lunvex::kRebootPauseMs);
    return lunvex_camera_connect(camera, camera_ip.data(), host_ip.data());
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_factory_reset(lunvex_camera* camera) try {
    if (!lunvex::is_connected(camera)) return LUNVEX_EINVAL;
    if (const int32_t status = lunvex::command(camera, lunvex::commands::kStopExposure);
        status != 0)
        return status;
    lunvex::platform::pause_ms(lunvex::kFactoryResetPauseMs);
    if (const int32_t status = lunvex_camera_set_camera_ip(camera, "10.0.0.2"); status != 0)
        return status;
    if (const int32_t status = lunvex_camera_set_expected_host_ip(camera, "10.0.0.3"); status != 0)
        return status;
    return lunvex_camera_reboot(camera);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

}  // extern "C"

// The frame exports: thin checks in the interface's order, then the pixel channel.
#include "LunvexClient.h"
#include "connection/handle.hpp"
#include "exports/boundary.hpp"
#include "stream/frame_timeout.hpp"

extern "C" {

LUNVEX_API int32_t lunvex_camera_read_frame_ready_event(lunvex_camera* camera,
                                                        lunvex_frame_info* info) try {
    if (!lunvex::has_channel(camera) || info == nullptr) return LUNVEX_EINVAL;
    // One read of the whole record: the time-out belongs to one setting, never a mix of two.
    const lunvex::ExposureState exposure = camera->exposure.read();
    const uint32_t timeout_ms =
        lunvex::frame_timeout_ms(exposure.timed_start ? 1 : 0, exposure.timed_start_wait_ms,
                                 exposure.exposure_ms, exposure.exposure_delay_ms);
    return camera->connection->pixel.wait_for_frame(timeout_ms, *info);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

LUNVEX_API int32_t lunvex_camera_get_frame_data(lunvex_camera* camera,
                                                const lunvex_frame_info* info, uint16_t** data,
                                                size_t* size) try {
    if (!lunvex::has_channel(camera) || info == nullptr || data == nullptr || size == nullptr) {
        return LUNVEX_EINVAL;
    }
    return camera->connection->pixel.frame_data(info->slot, data, size);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EINVAL);
}

}  // extern "C"

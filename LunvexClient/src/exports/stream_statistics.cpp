// The stream exports of the extensions: thin checks, then the pixel channel's own counts.
#include "LunvexClientExtensions.h"
#include "connection/handle.hpp"
#include "exports/boundary.hpp"

extern "C" {

// Past the two checks the result is 0 unless something throws, because the pixel channel fills the
// caller's record and its call yields no status to pass on.
LUNVEX_API int32_t lunvex_camera_get_stream_statistics(lunvex_camera* camera,
                                                       lunvex_stream_statistics* statistics) try {
    if (!lunvex::has_channel(camera) || statistics == nullptr) return LUNVEX_EINVAL;
    camera->connection->pixel.statistics(*statistics);
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EINVAL);
}

LUNVEX_API int32_t lunvex_camera_get_slot_state(lunvex_camera* camera, int32_t slot,
                                                lunvex_slot_state* state) try {
    if (!lunvex::has_channel(camera) || state == nullptr) return LUNVEX_EINVAL;
    // The slot number goes on as given: this export checks just the handle and the pointer, so the
    // answer for a number out of range is the pixel channel's.
    return camera->connection->pixel.slot_state(slot, *state);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EINVAL);
}

}  // extern "C"

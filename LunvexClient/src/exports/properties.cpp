// The camera's stored properties.
#include "connection/handle.hpp"
#include "exports/boundary.hpp"

// Hands a connected camera to read_properties, which fills the caller's record and whose status is
// returned unchanged; other handles get LUNVEX_EINVAL.
extern "C" LUNVEX_API int32_t
lunvex_camera_get_properties(lunvex_camera* camera, lunvex_camera_properties* properties) try {
    if (!lunvex::is_connected(camera) || properties == nullptr) return LUNVEX_EINVAL;
    return lunvex::read_properties(camera, *properties);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

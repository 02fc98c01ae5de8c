// The camera's stored properties.
#include "connection/handle.hpp"
#include "exports/boundary.hpp"
#include "protocol/properties_image.hpp"

extern "C" LUNVEX_API int32_t
lunvex_camera_get_properties(lunvex_camera* camera, lunvex_camera_properties* properties) try {
    if (!lunvex::is_connected(camera) || properties == nullptr) return LUNVEX_EINVAL;
    lunvex::Reply reply;
    const int32_t status = lunvex::query(camera, lunvex::commands::kReadProperties, reply);
    if (status != 0) return status;
    lunvex::protocol::properties_from_payload(reply.payload, *properties);
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

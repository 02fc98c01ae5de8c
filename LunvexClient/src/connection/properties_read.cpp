// The camera's stored properties, for the export and for the setup file's entry.
#include "connection/handle.hpp"
#include "protocol/properties_image.hpp"

namespace lunvex {

int32_t read_properties(lunvex_camera* camera, lunvex_camera_properties& properties) {
    Reply reply;
    const int32_t status = query(camera, commands::kReadProperties, reply);
    if (status != 0) return status;
    protocol::properties_from_payload(reply.payload, properties);
    return 0;
}

}  // namespace lunvex

// The handle's life outside a connection: create, destroy, the version text, and the single
// path to the camera.
#include <cstdio>
#include <cstring>
#include <new>

#include "handle.hpp"

namespace lunvex {

int32_t send_command(lunvex_camera* camera, uint16_t group, uint8_t command,
                     const uint8_t* payload, uint16_t payload_length, bool await_reply,
                     Reply* reply) {
    if (!is_connected(camera) || !camera->connection) return LUNVEX_EINVAL;
    return camera->connection->command.transact(camera->connected, group, command, payload,
                                                payload_length, await_reply, reply);
}

int32_t query(lunvex_camera* camera, uint16_t group, uint8_t command, const uint8_t* payload,
              uint16_t payload_length, size_t minimum, Reply& reply) {
    const int32_t status =
        send_command(camera, group, command, payload, payload_length, true, &reply);
    if (status != 0) return status;
    return reply.length < minimum ? LUNVEX_EBADMSG : 0;
}

}  // namespace lunvex

extern "C" {

LUNVEX_API lunvex_camera* lunvex_camera_create(void) {
    return new (std::nothrow) lunvex_camera();
}

LUNVEX_API void lunvex_camera_destroy(lunvex_camera* camera) {
    if (camera == nullptr) return;
    // No library thread may outlive the record it points to.
    lunvex::tear_down(*camera);
    delete camera;
}

LUNVEX_API int32_t lunvex_client_get_version(char* text, size_t size) {
    if (text == nullptr || size == 0) return LUNVEX_EINVAL;
    const int length = std::snprintf(text, size, "%u.%u.%u", 2u, 0u, 0u);
    if (length < 0) return LUNVEX_EIO;
    return static_cast<size_t>(length) < size ? 0 : LUNVEX_ENOSPC;
}

}  // extern "C"

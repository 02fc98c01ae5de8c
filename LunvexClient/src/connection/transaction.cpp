// The single path by which every operation talks to the camera.
#include "connection/handle.hpp"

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

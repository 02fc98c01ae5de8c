// The paths by which every operation talks to the camera.
#include "connection/handle.hpp"

namespace lunvex {
namespace {

int32_t transact(lunvex_camera* camera, const protocol::CommandEntry& entry,
                 std::span<const uint8_t> payload, bool await_reply, Reply* reply) {
    if (!is_connected(camera) || !camera->connection) return LUNVEX_EINVAL;
    // A request the camera would take for another layout never leaves, and never uses a
    // sequence number.
    if (!entry.request.admits(payload.size())) return LUNVEX_EINVAL;
    return camera->connection->command.transact(camera->connected, entry.group, entry.command,
                                                payload.data(), payload.size(), await_reply, reply);
}

}  // namespace

int32_t command(lunvex_camera* camera, const protocol::StatusCommand& entry,
                std::span<const uint8_t> payload) {
    return transact(camera, entry, payload, true, nullptr);
}

int32_t query(lunvex_camera* camera, const protocol::QueryCommand& entry,
              std::span<const uint8_t> payload, Reply& reply) {
    const int32_t status = transact(camera, entry, payload, true, &reply);
    if (status != 0) return status;
    return reply.length < entry.reply_minimum ? LUNVEX_EBADMSG : 0;
}

int32_t send_only(lunvex_camera* camera, const protocol::UnansweredCommand& entry,
                  std::span<const uint8_t> payload) {
    return transact(camera, entry, payload, false, nullptr);
}

}  // namespace lunvex

// The camera handle: everything one connection needs lives here, owned by the connection
// object that connect builds and disconnect tears down.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "LunvexClient.h"
#include "command/command_channel.hpp"
#include "connection/clock_sync.hpp"
#include "connection/exposure_cache.hpp"
#include "protocol/commands.hpp"
#include "stream/pixel_channel.hpp"

namespace lunvex {

// The three threads of a connection, one owner each. Declared in the order they start, so that
// destruction alone would stop them in reverse; tear_down stops them in its own order first.
struct Connection {
    CommandChannel command;
    PixelChannel pixel;
    ClockSync clock_sync;
};

}  // namespace lunvex

struct lunvex_camera {
    std::atomic<int32_t> connected{0};
    char host_ip[16] = {};  // the host address of the last connect; kept after disconnect

    lunvex::ExposureCache exposure;  // read by the frame wait, possibly on another thread

    std::unique_ptr<lunvex::Connection> connection;
};

namespace lunvex {

// True when the handle is present and connected.
inline bool is_connected(const lunvex_camera* camera) {
    return camera != nullptr && camera->connected.load() != 0;
}

// True when the handle is connected and its connection, with its pixel channel, exists.
inline bool has_channel(const lunvex_camera* camera) {
    return is_connected(camera) && camera->connection != nullptr;
}

namespace commands = protocol::commands;

// The paths by which every operation talks to the camera, one for each use of the reply. Each
// gives -22 when the handle is absent or not connected, or when the payload's size is not one
// that the table admits for the command; otherwise the transaction's result.

// The reply is awaited and judged; its payload is not read.
int32_t command(lunvex_camera* camera, const protocol::StatusCommand& entry,
                std::span<const uint8_t> payload = {});

// The reply is awaited and judged, and its payload, of at least the table's minimum (-104
// otherwise), is in `reply` on success.
int32_t query(lunvex_camera* camera, const protocol::QueryCommand& entry,
              std::span<const uint8_t> payload, Reply& reply);
inline int32_t query(lunvex_camera* camera, const protocol::QueryCommand& entry, Reply& reply) {
    return query(camera, entry, {}, reply);
}

// Returns once the request is sent; whatever the camera answers is left to the next
// transaction to meet.
int32_t send_only(lunvex_camera* camera, const protocol::UnansweredCommand& entry,
                  std::span<const uint8_t> payload = {});

// The camera's stored properties, with one query. -22 when the handle is absent or not
// connected; otherwise the query's status. Below the exports so that what needs the
// properties inside the library (the setup file) does not call an export.
int32_t read_properties(lunvex_camera* camera, lunvex_camera_properties& properties);

// Stops a connection in the documented order and releases all of it. Used by disconnect,
// destroy and every failed connect.
void tear_down(lunvex_camera& camera);

}  // namespace lunvex

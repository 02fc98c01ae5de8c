// The camera handle: everything one connection needs lives here, owned by the connection
// object that connect builds and disconnect tears down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "LunvexClient.h"
#include "command/command_channel.hpp"
#include "protocol/commands.hpp"
#include "stream/pixel_channel.hpp"

namespace lunvex {

// The clock-synchronisation thread's control: it waits on `wake` for the connected mark and
// during its 30 s pause; disconnect clears `running` and notifies.
struct ClockSyncControl {
    std::mutex lock;
    std::condition_variable wake;
    bool running = false;  // guarded by lock
};

struct Connection {
    CommandChannel command;
    PixelChannel pixel;
    ClockSyncControl clock_sync;
    std::thread clock_sync_thread;
};

}  // namespace lunvex

struct lunvex_camera {
    std::atomic<int32_t> connected{0};
    char host_ip[16] = {};  // the host address of the last connect; kept after disconnect

    // Exposure cache and timed-start state read by the frame wait (possibly on another
    // thread); each is written whole.
    std::atomic<uint32_t> exposure_ms{0};
    std::atomic<uint16_t> exposure_delay_ms{0};
    std::atomic<uint8_t> exposure_speed{0};
    std::atomic<int32_t> timed_start{0};
    std::atomic<int64_t> timed_start_wait_ms{0};

    std::unique_ptr<lunvex::Connection> connection;
};

namespace lunvex {

// True when the handle is present and connected.
inline bool is_connected(const lunvex_camera* camera) {
    return camera != nullptr && camera->connected.load() != 0;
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

// Stops a connection in the documented order and releases all of it. Used by disconnect,
// destroy and every failed connect.
void tear_down(lunvex_camera& camera);

}  // namespace lunvex

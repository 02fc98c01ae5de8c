// The camera handle: everything one connection needs lives here, owned by the connection
// object that connect builds and disconnect tears down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "LunvexClient.h"
#include "command/command_channel.hpp"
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

// The single path by which every operation talks to the camera. -22 when the handle is absent
// or not connected; otherwise the transaction's result.
int32_t send_command(lunvex_camera* camera, uint16_t group, uint8_t command,
                     const uint8_t* payload, uint16_t payload_length, bool await_reply,
                     Reply* reply);

// A transaction awaiting its reply whose payload must hold at least `minimum` bytes (-104
// otherwise).
int32_t query(lunvex_camera* camera, uint16_t group, uint8_t command, const uint8_t* payload,
              uint16_t payload_length, size_t minimum, Reply& reply);

// Stops a connection in the documented order and releases all of it. Used by disconnect,
// destroy and every failed connect.
void tear_down(lunvex_camera& camera);

}  // namespace lunvex

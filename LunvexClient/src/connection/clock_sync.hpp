// The clock-synchronisation thread of one connection: once the handle is marked connected it
// sends the host's time to the camera every 30 s, and it gives up for the rest of the
// connection at the first failure.
#pragma once

#include <thread>

#include "platform/thread_safety.hpp"

struct lunvex_camera;

namespace lunvex {

class ClockSync {
public:
    ClockSync() = default;
    ~ClockSync() { stop(); }
    ClockSync(const ClockSync&) = delete;
    ClockSync& operator=(const ClockSync&) = delete;

    // Starts the thread, which waits for mark_connected() before its first transaction on
    // `camera`; -22 when the thread cannot be started.
    int start(lunvex_camera& camera) LUNVEX_EXCLUDES(lock_);
    // Lets the thread begin. Called once the handle's connected flag is set, so that the first
    // transaction does not fail on a handle that is still being connected.
    void mark_connected() LUNVEX_EXCLUDES(lock_);
    // Clears the run flag and wakes the thread from either of its waits; a transaction in flight
    // finishes first.
    void request_stop() LUNVEX_EXCLUDES(lock_);
    // request_stop(), then joins the thread. Idempotent; a thread never started has nothing to
    // join.
    void stop() LUNVEX_EXCLUDES(lock_);

private:
    void run(lunvex_camera* camera) LUNVEX_EXCLUDES(lock_);

    platform::Mutex lock_;
    platform::ConditionVariable wake_;
    bool running_ LUNVEX_GUARDED_BY(lock_) = false;
    bool connected_ LUNVEX_GUARDED_BY(lock_) = false;
    std::thread thread_;
};

}  // namespace lunvex

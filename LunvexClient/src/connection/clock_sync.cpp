/*
 * Runs a thread that sends the host's time to the camera, steered by two flags under one lock.
 * start() sets the flags and launches the thread, mark_connected() lets the first transaction go,
 * and request_stop() ends either wait. The thread keeps a plain pointer to the handle, which must
 * outlive it until stop() has joined.
 */
#include "connection/clock_sync.hpp"

#include <chrono>

#include "connection/handle.hpp"
#include "platform/clock.hpp"
#include "platform/thread.hpp"
#include "protocol/byte_order.hpp"

namespace lunvex {
namespace {
constexpr auto kClockSyncInterval = std::chrono::milliseconds(30000);
}  // namespace

int ClockSync::start(lunvex_camera& camera) {
    {
        // Set before the thread exists: run() could otherwise find running_ false and return
        // without sending.
        const platform::MutexLock guard(lock_);
        running_ = true;
        connected_ = false;
    }
    try {
        thread_ = std::thread([this, &camera] { run(&camera); });
    } catch (...) {
        const platform::MutexLock guard(lock_);
        running_ = false;
        return LUNVEX_EINVAL;
    }
    return 0;
}

void ClockSync::mark_connected() {
    {
        const platform::MutexLock guard(lock_);
        connected_ = true;
    }
    wake_.notify_all();
}

void ClockSync::request_stop() {
    {
        const platform::MutexLock guard(lock_);
        running_ = false;
    }
    wake_.notify_all();
}

void ClockSync::stop() {
    request_stop();
    if (thread_.joinable()) thread_.join();
}

void ClockSync::run(lunvex_camera* camera) {
    platform::name_current_thread("lunvex-clock");
    // Synchronisation may lag a little; the application's own calls on the handle come first.
    platform::set_current_thread_priority_steps(1);
    platform::MutexLock lock(lock_);
    wake_.wait(lock, [this]() LUNVEX_REQUIRES(lock_) { return !running_ || connected_; });
    while (running_) {
        // Released during the transaction, so that request_stop() need not wait for the camera's
        // reply.
        lock.unlock();
        uint8_t payload[8];
        wire::store_le<uint64_t>(payload, platform::unix_time_us());
        const int32_t status = command(camera, commands::kSetClock, payload);
        lock.lock();
        // One failure ends synchronisation for the rest of the connection.
        if (status != 0) return;
        // The 30 s count from the end of the transaction, not its start.
        wake_.wait_for(lock, kClockSyncInterval,
                       [this]() LUNVEX_REQUIRES(lock_) { return !running_; });
    }
}

}  // namespace lunvex

// The handle's copy of the camera's exposure time, delay and speed and the timed-start state,
// which the frame wait reads to size its time-out while another thread may be changing them.
#pragma once

#include <cstdint>

#include "LunvexClient.h"
#include "platform/thread_safety.hpp"

namespace lunvex {

struct ExposureState {
    uint32_t exposure_ms = 0;
    uint16_t exposure_delay_ms = 0;
    uint8_t exposure_speed = 0;
    bool timed_start = false;  // a timed start succeeded and no plain start followed
    int64_t timed_start_wait_ms = 0;
};

// Every update and every read takes the whole record under one lock, so that a frame wait never
// pairs the time of one setting with the delay of another, or a timed-start flag with a wait it
// does not belong to. A lock rather than std::atomic<ExposureState>: at 16 bytes that atomic is
// not lock-free with gcc on x86 (it calls into libatomic, which hides a lock of its own), and
// the frame wait reads the record once per frame, not per datagram.
class ExposureCache {
public:
    ExposureState read() const LUNVEX_EXCLUDES(lock_);
    void reset() LUNVEX_EXCLUDES(lock_);
    // The exposure time, delay and speed of a configuration the camera accepted.
    void set_exposure(const lunvex_exposure_config& config) LUNVEX_EXCLUDES(lock_);
    void set_timed_start_wait(int64_t wait_ms) LUNVEX_EXCLUDES(lock_);
    void set_timed_start(bool timed) LUNVEX_EXCLUDES(lock_);

private:
    mutable platform::Mutex lock_;
    ExposureState state_ LUNVEX_GUARDED_BY(lock_);
};

}  // namespace lunvex

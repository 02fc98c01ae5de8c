/*
 * Guards one ExposureState with a lock: setters change their own fields, and read() hands out a
 * copy of the whole.
 */
#include "connection/exposure_cache.hpp"

namespace lunvex {

ExposureState ExposureCache::read() const {
    const platform::MutexLock guard(lock_);
    // The copy is made before the guard is released, so it never holds half of a set_exposure().
    return state_;
}

void ExposureCache::reset() {
    const platform::MutexLock guard(lock_);
    state_ = ExposureState{};
}

void ExposureCache::set_exposure(const lunvex_exposure_config& config) {
    const platform::MutexLock guard(lock_);
    state_.exposure_ms = config.exposure_ms;
    state_.exposure_delay_ms = config.exposure_delay_ms;
    state_.exposure_speed = config.exposure_speed;
}

void ExposureCache::set_timed_start_wait(int64_t wait_ms) {
    const platform::MutexLock guard(lock_);
    state_.timed_start_wait_ms = wait_ms;
}

void ExposureCache::set_timed_start(bool timed) {
    const platform::MutexLock guard(lock_);
    state_.timed_start = timed;
}

}  // namespace lunvex

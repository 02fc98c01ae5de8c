// The camera's own clock in microseconds. It counts from power-on until the host sets it with
// (9, 0); from then on it reads the value set plus the time passed on the host's clock. Kept
// lock-free because the stream thread stamps frames with it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.hpp"

namespace lunvex::sim {

class CameraClock {
public:
    void power_on() { offset_.store(-static_cast<int64_t>(platform::unix_time_us())); }
    void set(uint64_t camera_us) {
        offset_.store(static_cast<int64_t>(camera_us - platform::unix_time_us()));
    }
    uint64_t now_us() const {
        return platform::unix_time_us() + static_cast<uint64_t>(offset_.load());
    }

private:
    std::atomic<int64_t> offset_{0};
};

}  // namespace lunvex::sim

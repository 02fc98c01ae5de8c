// How long a frame wait lasts, from the handle's exposure cache and timed-start state. The sum
// is taken in unsigned 32-bit arithmetic, as the interface defines it.
#pragma once

#include <cstdint>

namespace lunvex {

constexpr uint32_t kFrameWaitMarginMs = 3000;

// A timed start's budget stands alone: it already covers the wait until the exposure begins.
constexpr uint32_t frame_timeout_ms(int32_t timed_start, int64_t timed_start_wait_ms,
                                    uint32_t exposure_ms, uint16_t exposure_delay_ms) {
    if (timed_start != 0) {
        return static_cast<uint32_t>(static_cast<uint64_t>(timed_start_wait_ms)) +
               kFrameWaitMarginMs;
    }
    return exposure_ms + exposure_delay_ms + kFrameWaitMarginMs;
}

}  // namespace lunvex

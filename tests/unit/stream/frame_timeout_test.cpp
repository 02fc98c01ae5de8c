// The frame wait's budget, with the interface's unsigned 32-bit arithmetic.
#include "stream/frame_timeout.hpp"

#include <gtest/gtest.h>

namespace lunvex {
namespace {

struct TimeoutCase {
    int32_t timed_start;
    int64_t timed_start_wait_ms;
    uint32_t exposure_ms;
    uint16_t exposure_delay_ms;
    uint32_t expected_ms;
};

TEST(FrameTimeout, FollowsTheExposureOrTheTimedStartAlone) {
    const TimeoutCase cases[] = {
        {0, 0, 100, 0, 3100},
        {0, 0, 100, 250, 3350},
        {0, 99999, 100, 0, 3100},          // the timed-start wait counts only after a timed start
        {1, 10000, 100, 250, 13000},       // the timed-start budget stands alone
        {1, 0x100000010LL, 100, 0, 3016},  // its low 32 bits only
        {1, -1, 0, 0, 2999},               // wraps like an unsigned 32-bit sum
        {0, 0, 0xFFFFFFFFu, 2, 3001},
    };
    for (const TimeoutCase& c : cases) {
        EXPECT_EQ(frame_timeout_ms(c.timed_start, c.timed_start_wait_ms, c.exposure_ms,
                                   c.exposure_delay_ms),
                  c.expected_ms)
            << c.timed_start << " " << c.timed_start_wait_ms << " " << c.exposure_ms;
    }
}

}  // namespace
}  // namespace lunvex

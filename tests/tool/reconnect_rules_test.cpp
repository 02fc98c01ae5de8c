// The figures of a capture that rides out a camera gone away: the pauses between its attempts
// to connect again, and the frames its time away cost.
#include "reconnect_rules.hpp"

#include <gtest/gtest.h>

namespace lunvex::tool {
namespace {

TEST(ReconnectBackoff, TriesAtOnceThenDoublesUpToSixteenSeconds) {
    const double expected[] = {0, 1, 2, 4, 8, 16, 16, 16};
    for (unsigned attempt = 0; attempt < 8; ++attempt) {
        EXPECT_EQ(backoff_s(attempt), expected[attempt]) << attempt;
    }
    EXPECT_EQ(backoff_s(4000000000U), 16) << "no overflow of the doubling";
}

TEST(ReconnectFrameInterval, IsTheMeanOfTheFramesSeenElseTheNominal) {
    EXPECT_DOUBLE_EQ(frame_interval_s(2.0, 5, 9.0), 0.5);
    EXPECT_DOUBLE_EQ(frame_interval_s(0.0, 1, 1.1), 1.1) << "one frame has no interval";
    EXPECT_DOUBLE_EQ(frame_interval_s(0.0, 0, 1.1), 1.1);
    EXPECT_DOUBLE_EQ(frame_interval_s(0.0, 3, 1.1), 1.1) << "frames in one instant";
}

TEST(ReconnectFramesMissed, CountsTheFramesBetweenTheTwoEventsLessThoseBroken) {
    struct Case {
        double gap_s;
        double interval_s;
        uint64_t broken;
        uint64_t missed;
    };
    const Case cases[] = {
        {0.2, 0.2, 0, 0},                      // the next frame on time: nothing missed
        {0.29, 0.2, 0, 0},                     // late, but under half a frame more
        {0.31, 0.2, 0, 1},                     // one frame's time more
        {10.0, 0.2, 0, 49},                    // 10 s away at 5 frames a second
        {10.0, 0.2, 3, 46},                    // three of them reached the host broken
        {10.0, 0.2, 80, 0},                    // never below zero
        {12.0, 1.2, 0, 9},                     // normal mode: a frame each 1.2 s
        {5.0, 0.0, 0, 0},                      // no interval known
        {-1.0, 0.2, 0, 0},                     // a clock that went back
        {1e300, 1e-300, 0, 1000000000000000},  // bounded
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frames_missed(c.gap_s, c.interval_s, c.broken), c.missed)
            << c.gap_s << " s at " << c.interval_s << " s, " << c.broken << " broken";
    }
}

}  // namespace
}  // namespace lunvex::tool

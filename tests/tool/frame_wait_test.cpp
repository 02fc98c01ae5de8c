// What a capture makes of a frame wait, for each way a frame can end: complete, broken and
// announced, stalled half in the ring (its last datagram lost, the stream cut or paused),
// completed late after it was given up, and a camera from which nothing came.
#include "frame_wait.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "LunvexClient.h"

namespace lunvex::tool {
namespace {

// Made-up wait results go through judge_wait, one verdict per row, so no camera or ring is needed.
// A row's facts start in facts(), which takes the status and the counts, and with() adds the three
// flags where a row needs them. The second test feeds slot sequence numbers to settle, whose
// GivenUp result is itself one of the facts that the table varies.
struct Case {
    const char* what;
    WaitFacts facts;
    WaitVerdict verdict;
};

// The three flags are not set here and keep the defaults of WaitFacts; rows that depend on them go
// through with().
WaitFacts facts(int32_t status, uint64_t broken_since, uint64_t datagrams_since,
                GivenUp given_up = GivenUp::None) {
    WaitFacts f;
    f.status = status;
    f.broken_since = broken_since;
    f.datagrams_since = datagrams_since;
    f.given_up = given_up;
    return f;
}

// Works on its own copy and returns it. The three flags are plain bools, so a swapped pair in a
// row would compile unnoticed.
WaitFacts with(WaitFacts f, bool new_frame_in_ring, bool ready_is_given_up, bool trigger) {
    f.new_frame_in_ring = new_frame_in_ring;
    f.ready_is_given_up = ready_is_given_up;
    f.trigger = trigger;
    return f;
}

constexpr int32_t kDone = 0;
constexpr int32_t kBroken = LUNVEX_ECANCELED;
constexpr int32_t kTimedOut = LUNVEX_ETIMEDOUT;
// The datagram counts are measured against this: kFrame - 1 is a frame that lacks one, and the
// rows with 7000 or 5000 stand for part of a frame.
constexpr uint64_t kFrame = 14916;

const std::vector<Case>& cases() {
    // For a cancelled wait, a break of the frame given up is subtracted first: with
    // GivenUp::Broken, a count of 1 means wait again, while 2 leaves one for the frame waited for.
    // With no break counted and nothing given up, the datagrams decide: some mean BrokenUncounted,
    // none mean a repeated end and another wait.
    static const std::vector<Case> table = {
        {"a complete frame", facts(kDone, 0, kFrame), WaitVerdict::Take},
        {"a complete frame after one given up broke", facts(kDone, 1, kFrame + 1, GivenUp::Broken),
         WaitVerdict::Take},
        {"the frame given up, completed late", with(facts(kDone, 0, 7000), false, true, false),
         WaitVerdict::WaitAgain},

        {"a datagram lost in the middle", facts(kBroken, 1, kFrame), WaitVerdict::Broken},
        {"two frames broken, one announcement", facts(kBroken, 2, 2 * kFrame), WaitVerdict::Broken},
        {"the next frame began and broke the one given up", facts(kBroken, 1, 1, GivenUp::Broken),
         WaitVerdict::WaitAgain},
        {"the one given up broke, counted before the last look",
         facts(kBroken, 0, 0, GivenUp::Broken), WaitVerdict::WaitAgain},
        {"the one given up and the frame waited for both broke",
         facts(kBroken, 2, kFrame, GivenUp::Broken), WaitVerdict::Broken},
        {"a frame without its first datagram", facts(kBroken, 0, kFrame - 1),
         WaitVerdict::BrokenUncounted},
        {"a last datagram repeated before the wait", facts(kBroken, 0, 0), WaitVerdict::WaitAgain},

        {"a frame half in the ring", with(facts(kTimedOut, 0, 7000), true, false, false),
         WaitVerdict::CheckStalled},
        {"a frame half in the ring while armed", with(facts(kTimedOut, 0, 7000), true, false, true),
         WaitVerdict::CheckStalled},
        {"the frame given up moves again", facts(kTimedOut, 0, 7000, GivenUp::Open),
         WaitVerdict::WaitAgain},
        {"the frame given up stays still", facts(kTimedOut, 0, 0, GivenUp::Open),
         WaitVerdict::CheckCamera},
        {"datagrams without a first one, no end", facts(kTimedOut, 0, 5000),
         WaitVerdict::BrokenUncounted},
        {"nothing came", facts(kTimedOut, 0, 0), WaitVerdict::CheckCamera},
        {"nothing came, the trigger not fired", with(facts(kTimedOut, 0, 0), false, false, true),
         WaitVerdict::WaitAgain},
        {"the wait itself failed", facts(LUNVEX_EIO, 0, 0), WaitVerdict::Failed},
    };
    return table;
}

// After a timeout, a new frame in the ring leads to CheckStalled even while the trigger is armed.
// With nothing received, an armed trigger means wait again, and otherwise the camera is checked.
TEST(FrameWait, EveryOutcomeOfAWaitLeadsToItsStep) {
    for (const Case& c : cases()) {
        EXPECT_EQ(judge_wait(c.facts), c.verdict) << c.what;
    }
}

TEST(FrameWait, TheSlotOfAFrameGivenUpTellsHowItEnded) {
    // An odd sequence means the slot is being written and an even one that the write has ended.
    // Given up at 9, the frame is still open at 9 and ended at 10, where the flag separates
    // completed from broken. At 12 the slot has moved on, so a true flag belongs to a later frame.
    const SlotSequence given_up{4, 9};
    EXPECT_EQ(settle(SlotSequence{}, 9, false), GivenUp::None);
    EXPECT_EQ(settle(given_up, 9, false), GivenUp::Open);
    EXPECT_EQ(settle(given_up, 10, true), GivenUp::Completed);
    EXPECT_EQ(settle(given_up, 10, false), GivenUp::Broken);
    // Reused by a later frame: the one given up ended before, and not as the newest complete.
    EXPECT_EQ(settle(given_up, 12, true), GivenUp::Broken);
    EXPECT_TRUE(being_written(9));
    EXPECT_FALSE(being_written(10));
}

}  // namespace
}  // namespace lunvex::tool

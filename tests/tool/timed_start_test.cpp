// When a timed start may be sent, and the words that say why not: before the connect, with
// room for its pause; once connected, by the camera's own 5 s rule.
#include "timed_start.hpp"

#include <gtest/gtest.h>

namespace lunvex::tool {
namespace {

constexpr int64_t kNow = 1799053200000000;  // 2027-01-04T09:00:00Z
constexpr int64_t kSecond = 1'000'000;

TEST(TimedStartBeforeTheConnect, NeedsElevenSecondsAndSaysWhatTimeItIsAndWhatWasAsked) {
    EXPECT_FALSE(timed_start_too_soon("A", kNow + 11 * kSecond, kNow));
    const auto seven = timed_start_too_soon("2027-01-04T09:00:07Z", kNow + 7 * kSecond, kNow);
    ASSERT_TRUE(seven);
    EXPECT_EQ(*seven,
              "--at 2027-01-04T09:00:07Z is 7.0 s ahead (it is now 2027-01-04T09:00:00.000000Z); "
              "it must lie at least 11 s ahead: connecting takes 5 s, the settings a second, and "
              "the camera takes a timed start only 5 s ahead or more");
    const auto past = timed_start_too_soon("2027-01-04T08:59:48Z", kNow - 12 * kSecond, kNow);
    ASSERT_TRUE(past);
    EXPECT_NE(past->find("is 12.0 s in the past (it is now"), std::string::npos) << *past;
}

TEST(TimedStartOnceConnected, FollowsTheCamerasRuleAndSaysWhichLeadWouldHaveDone) {
    const int64_t began = kNow - 10'100'000;  // a connect and settings of 10.1 s
    EXPECT_FALSE(timed_start_too_close("A", kNow + 5'250'000, kNow, began, 250'000, "10.0.0.2"));
    EXPECT_TRUE(timed_start_too_close("A", kNow + 5'249'999, kNow, began, 250'000, "10.0.0.2"));
    EXPECT_FALSE(timed_start_too_close("A", kNow + 5 * kSecond, kNow, began, 0, "10.0.0.2"));
    const auto close = timed_start_too_close("2027-01-04T09:00:01.4Z", kNow + 1'400'000, kNow,
                                             began, 250'000, "10.0.0.2");
    ASSERT_TRUE(close);
    EXPECT_EQ(*close,
              "--at 2027-01-04T09:00:01.4Z is 1.4 s ahead once 10.0.0.2 is connected (it is now "
              "2027-01-04T09:00:00.000000Z), and the camera takes a timed start only 5 s ahead "
              "or more; connecting took 10.1 s, and nothing was started: give --at at least 17 s "
              "ahead");
}

}  // namespace
}  // namespace lunvex::tool

// Auto-reset events and the wait on one or two, the same on every system (run on Linux and,
// under Wine, for Windows).
#include "platform/event.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "elapsed.hpp"

namespace lunvex::platform {
namespace {

using Clock = test::SteadyClock;
using test::elapsed_ms;

TEST(AutoResetEvent, OneWaitTakesOneSignalAndSignalsCollapse) {
    AutoResetEvent event;
    ASSERT_EQ(event.create(), 0);
    event.signal();
    event.signal();
    EXPECT_EQ(wait_for_events(event, nullptr, 1000), WaitResult::First);
    EXPECT_EQ(wait_for_events(event, nullptr, 50), WaitResult::TimedOut);
    event.signal();
    EXPECT_TRUE(event.try_take());
    EXPECT_FALSE(event.try_take());
}

TEST(AutoResetEvent, FirstWinsWhenBothAreSignalledAndTheOtherKeepsItsSignal) {
    AutoResetEvent ready, error;
    ASSERT_EQ(ready.create(), 0);
    ASSERT_EQ(error.create(), 0);
    error.signal();
    ready.signal();
    EXPECT_EQ(wait_for_events(ready, &error, 1000), WaitResult::First);
    EXPECT_EQ(wait_for_events(ready, &error, 1000), WaitResult::Second);
    EXPECT_EQ(wait_for_events(ready, &error, 20), WaitResult::TimedOut);
}

TEST(AutoResetEvent, WaitEndsWhenAnotherThreadSignalsEitherEvent) {
    AutoResetEvent first, second;
    ASSERT_EQ(first.create(), 0);
    ASSERT_EQ(second.create(), 0);
    for (AutoResetEvent* signalled : {&first, &second}) {
        std::thread signaller([signalled] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            signalled->signal();
        });
        const auto start = Clock::now();
        const WaitResult result = wait_for_events(first, &second, 5000);
        signaller.join();
        EXPECT_EQ(result, signalled == &first ? WaitResult::First : WaitResult::Second);
        EXPECT_LT(elapsed_ms(start), 4000);
    }
}

TEST(AutoResetEvent, TimesOutOnItsBoundAndOnAPassedDeadlineAtOnce) {
    AutoResetEvent event;
    ASSERT_EQ(event.create(), 0);
    auto start = Clock::now();
    EXPECT_EQ(wait_for_events(event, nullptr, 300), WaitResult::TimedOut);
    EXPECT_GE(elapsed_ms(start), 300);

    // A deadline already gone still takes a signal that is there, and waits no further.
    EXPECT_EQ(wait_for_events_until(event, nullptr, Clock::now() - std::chrono::seconds(1)),
              WaitResult::TimedOut);
    event.signal();
    start = Clock::now();
    EXPECT_EQ(wait_for_events_until(event, nullptr, Clock::now() - std::chrono::seconds(1)),
              WaitResult::First);
    EXPECT_LT(elapsed_ms(start), 1000);
}

}  // namespace
}  // namespace lunvex::platform

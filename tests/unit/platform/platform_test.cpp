// The platform layer's events and the version text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "LunvexClient.h"
#include "platform/event.hpp"
#include "platform/udp_socket.hpp"

namespace lunvex::platform {
namespace {

using Clock = std::chrono::steady_clock;

TEST(AutoResetEvent, OneWaitTakesOneSignalAndSignalsCollapse) {
    AutoResetEvent event;
    ASSERT_EQ(event.create(), 0);
    event.signal();
    event.signal();
    EXPECT_EQ(wait_for_events(event, nullptr, 1000), WaitResult::First);
    EXPECT_EQ(wait_for_events(event, nullptr, 50), WaitResult::TimedOut);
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

TEST(AutoResetEvent, WaitEndsWhenAnotherThreadSignalsAndTimesOutOnItsBound) {
    AutoResetEvent event;
    ASSERT_EQ(event.create(), 0);
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        event.signal();
    });
    EXPECT_EQ(wait_for_events(event, nullptr, 5000), WaitResult::First);
    signaller.join();

    const auto start = Clock::now();
    EXPECT_EQ(wait_for_events(event, nullptr, 300), WaitResult::TimedOut);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(waited.count(), 300);
}

TEST(Ipv4Endpoint, OnlyDottedAddresses) {
    EXPECT_TRUE(ipv4_endpoint("127.0.0.1", 2139).has_value());
    EXPECT_FALSE(ipv4_endpoint("10.0.0.256", 1).has_value());
    EXPECT_FALSE(ipv4_endpoint("10.0.0", 1).has_value());
    EXPECT_FALSE(ipv4_endpoint("camera", 1).has_value());
    EXPECT_FALSE(ipv4_endpoint(nullptr, 1).has_value());
}

struct VersionCase {
    size_t size;
    const char* text;
    int32_t status;
};

TEST(ClientVersion, CutAndTerminatedToTheBuffer) {
    // The version is the project's one setting; the text and the numeric macros agree.
    const std::string full = std::to_string(LUNVEX_VERSION_MAJOR) + "." +
                             std::to_string(LUNVEX_VERSION_MINOR) + "." +
                             std::to_string(LUNVEX_VERSION_PATCH);
    ASSERT_EQ(full, LUNVEX_VERSION_STRING);
    const std::string cut = full.substr(0, full.size() - 1);
    const VersionCase cases[] = {{full.size() + 1, full.c_str(), 0},
                                 {64, full.c_str(), 0},
                                 {full.size(), cut.c_str(), LUNVEX_ENOSPC},
                                 {1, "", LUNVEX_ENOSPC}};
    for (const VersionCase& c : cases) {
        char text[64];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(lunvex_client_get_version(text, c.size), c.status) << c.size;
        EXPECT_STREQ(text, c.text) << c.size;
    }
    char untouched[4] = {'x', 'x', 'x', 0};
    EXPECT_EQ(lunvex_client_get_version(untouched, 0), LUNVEX_EINVAL);
    EXPECT_STREQ(untouched, "xxx");
    EXPECT_EQ(lunvex_client_get_version(nullptr, 8), LUNVEX_EINVAL);
}

}  // namespace
}  // namespace lunvex::platform

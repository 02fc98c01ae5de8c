// The handle's exposure record as the frame wait sees it while another thread changes it.
#include "connection/exposure_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace lunvex {
namespace {

lunvex_exposure_config config_of(uint32_t exposure_ms, uint16_t delay_ms, uint8_t speed) {
    lunvex_exposure_config config{};
    config.exposure_ms = exposure_ms;
    config.exposure_delay_ms = delay_ms;
    config.exposure_speed = speed;
    return config;
}

// Two settings whose fields differ in every place: a read that mixed them would give a frame
// wait a time-out belonging to neither.
TEST(ExposureCache, AReadDuringChangesIsAlwaysOneWholeSetting) {
    const lunvex_exposure_config a = config_of(100, 0, 1);
    const lunvex_exposure_config b = config_of(60000, 5000, 2);
    ExposureCache cache;
    cache.set_exposure(a);
    std::atomic<bool> writing{false};
    std::atomic<bool> reading{true};
    std::thread writer([&] {
        writing = true;
        for (int i = 0; i < 20'000'000 && reading.load(); ++i) cache.set_exposure(i % 2 ? b : a);
        writing = false;
    });
    // The reads must overlap the writes, or the test proves nothing.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!writing.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    int torn = 0;
    int overlapped = 0;
    for (int i = 0; i < 500'000; ++i) {
        const ExposureState seen = cache.read();
        const bool is_a = seen.exposure_ms == a.exposure_ms &&
                          seen.exposure_delay_ms == a.exposure_delay_ms &&
                          seen.exposure_speed == a.exposure_speed;
        const bool is_b = seen.exposure_ms == b.exposure_ms &&
                          seen.exposure_delay_ms == b.exposure_delay_ms &&
                          seen.exposure_speed == b.exposure_speed;
        if (!is_a && !is_b) ++torn;
        if (writing.load()) ++overlapped;
    }
    reading = false;
    writer.join();
    EXPECT_GT(overlapped, 0);
    EXPECT_EQ(torn, 0);
}

// The timed-start wait is written before its request and the flag only once the camera
// accepted it; neither write may disturb the exposure setting, and connect clears all of it.
TEST(ExposureCache, TimedStartFieldsAndExposureAreKeptApartAndResetTogether) {
    ExposureCache cache;
    cache.set_exposure(config_of(250, 40, 2));
    cache.set_timed_start_wait(10'000);
    ExposureState seen = cache.read();
    EXPECT_FALSE(seen.timed_start);
    EXPECT_EQ(seen.timed_start_wait_ms, 10'000);
    cache.set_timed_start(true);
    cache.set_exposure(config_of(300, 0, 1));
    seen = cache.read();
    EXPECT_TRUE(seen.timed_start);
    EXPECT_EQ(seen.timed_start_wait_ms, 10'000);
    EXPECT_EQ(seen.exposure_ms, 300u);
    cache.reset();
    seen = cache.read();
    EXPECT_FALSE(seen.timed_start);
    EXPECT_EQ(seen.timed_start_wait_ms, 0);
    EXPECT_EQ(seen.exposure_ms, 0u);
    EXPECT_EQ(seen.exposure_delay_ms, 0u);
    EXPECT_EQ(seen.exposure_speed, 0u);
}

}  // namespace
}  // namespace lunvex

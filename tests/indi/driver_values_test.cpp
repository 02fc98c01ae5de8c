// The INDI driver's conversions and its judgement of frame announcements.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>

#include "LunvexClientExtensions.h"
#include "camera_values.hpp"
#include "exposure_tracker.hpp"
#include "kept_settings.hpp"

namespace {

using lunvex::indi::ExposureTracker;
using Verdict = ExposureTracker::Verdict;

TEST(IndiValues, StatusTextNamesTheCodeAndKeepsItsNumber) {
    EXPECT_EQ(lunvex::indi::describe_status(LUNVEX_ETIMEDOUT), "time-out (-138)");
    EXPECT_EQ(lunvex::indi::describe_status(-99), "address not on this host (-99)");
    EXPECT_EQ(lunvex::indi::describe_status(-77), "error -77");
}

// Register values as the interface documents the setter: 4095 * (1 - 10^(-x/200)) for x
// tenths, the flag from 9.8 dB on with the register holding the rest.
TEST(IndiValues, GainReadBackInvertsTheSetter) {
    struct Case {
        uint8_t flag;
        uint16_t reg;
        double db;
    };
    const Case cases[] = {
        {0, 0, 0.0},   {0, 93, 0.2},    {0, 445, 1.0},         {0, 1766, 4.9}, {1, 0, 9.8},
        {1, 93, 10.0}, {1, 3894, 36.0}, {1, 4095, 9.8 + 72.2},  // the register's top stands for the
                                                                // largest it can say
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(lunvex::indi::gain_db_from_config(c.flag, c.reg), c.db, 0.051)
            << "flag " << int(c.flag) << " register " << c.reg;
    }
}

// After a reconnect the camera reads back what was restored; a camera that kept its factory
// settings, or a wrong exposure, must not pass as restored.
TEST(IndiValues, RestoredSettingsAreJudgedByWhatTheCameraReadsBack) {
    lunvex::indi::KeptSettings kept;
    kept.gain_db = 10.0;  // flag 1, register 93
    kept.offset = 300;
    kept.exposure_speed = LUNVEX_SPEED_NORMAL;
    kept.exposure_s = 0.3;
    struct Case {
        lunvex_exposure_config config;
        uint32_t kept_speed;
        const char* differ;
    };
    // exposure_ms, delay, black level, gain register, gain flag, speed, state
    const Case cases[] = {
        {{300, 0, 300, 93, 1, 1, 0}, LUNVEX_SPEED_NORMAL, ""},
        {{1000, 0, 0, 0, 0, 1, 0},
         LUNVEX_SPEED_NORMAL,
         "gain 0.0 dB, not 10.0 dB, black level 0, not 300, exposure 1000 ms, not 300 ms"},
        {{300, 0, 300, 93, 1, 2, 0}, LUNVEX_SPEED_NORMAL, "exposure speed 2, not 1"},
        {{300, 0, 300, 93, 0, 1, 0}, LUNVEX_SPEED_NORMAL, "gain 0.2 dB, not 10.0 dB"},
        // No exposure was set on the lost connection: the camera's own is not judged.
        {{1000, 0, 300, 93, 1, 2, 0}, 0, ""},
    };
    for (const auto& c : cases) {
        kept.exposure_speed = c.kept_speed;
        EXPECT_EQ(lunvex::indi::restored_settings_differ(kept, c.config), c.differ)
            << "read back " << c.config.exposure_ms << " ms, speed "
            << int(c.config.exposure_speed);
    }
}

TEST(IndiValues, SetPointsAreWholeDegreesTheCameraTakes) {
    EXPECT_EQ(lunvex::indi::camera_setpoint(-20.0), -20);
    EXPECT_EQ(lunvex::indi::camera_setpoint(20.4), 20);
    EXPECT_EQ(lunvex::indi::camera_setpoint(-5.5), -6);
    EXPECT_EQ(lunvex::indi::camera_setpoint(0.49), 0);
    EXPECT_FALSE(lunvex::indi::camera_setpoint(20.5));
    EXPECT_FALSE(lunvex::indi::camera_setpoint(-21.0));
    EXPECT_FALSE(lunvex::indi::camera_setpoint(NAN));
}

TEST(IndiValues, UtcTimesParseToMicroseconds) {
    struct Case {
        const char* text;
        std::optional<int64_t> us;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00", 0},
        {"2000-03-01T00:00:00Z", 951868800000000},
        {"2024-02-29T23:59:59.5", 1709251199500000},
        {"2026-12-30T18:00:00.000001", 1798653600000001},
        {"2023-02-29T00:00:00", std::nullopt},  // no leap year
        {"2026-13-01T00:00:00", std::nullopt},
        {"2026-12-30T24:00:00", std::nullopt},
        {"2026-12-30 18:00:00", std::nullopt},
        {"2026-12-30T18:00:00.", std::nullopt},
        {"2026-12-30T18:00:00.1234567", std::nullopt},
        {"2026-12-30T18:00:00+01:00", std::nullopt},  // UTC only
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lunvex::indi::parse_utc_time_us(c.text), c.us) << c.text;
    }
}

TEST(IndiValues, UtcTextIsTheParsedTime) {
    EXPECT_EQ(lunvex::indi::utc_text_from_us(1709251199500000), "2024-02-29T23:59:59.500000");
    EXPECT_EQ(lunvex::indi::utc_text_from_us(0), "1970-01-01T00:00:00.000000");
}

TEST(IndiValues, EveryAlarmByteHasOneLightOfItsOwn) {
    const auto flags = lunvex::indi::alarm_flags();
    ASSERT_EQ(flags.size(), sizeof(lunvex_alarms));
    std::set<size_t> offsets;
    std::set<std::string> names;
    for (const auto& flag : flags) {
        offsets.insert(flag.offset);
        names.insert(flag.name);
    }
    EXPECT_EQ(offsets.size(), flags.size());
    EXPECT_EQ(names.size(), flags.size());
    EXPECT_EQ(*offsets.rbegin(), sizeof(lunvex_alarms) - 1);
}

// The waiter's announcements in the order they reach the event loop.
TEST(IndiExposureTracker, OnlyNewsAfterTheStartBelongToTheExposure) {
    const auto now = ExposureTracker::Clock::now();
    ExposureTracker tracker;
    EXPECT_EQ(tracker.on_frame(), Verdict::Ignore);  // the frame of an aborted exposure
    EXPECT_EQ(tracker.on_broken_frame(), Verdict::Ignore);
    tracker.expect(now + std::chrono::seconds(10));
    EXPECT_EQ(tracker.on_timeout(now), Verdict::Ignore);  // a wait begun before the start
    EXPECT_EQ(tracker.on_frame(), Verdict::Deliver);
    EXPECT_EQ(tracker.on_frame(), Verdict::Ignore);  // delivered once
}

TEST(IndiExposureTracker, ATimeOutPastTheDeadlineOrABrokenFrameFails) {
    const auto now = ExposureTracker::Clock::now();
    ExposureTracker tracker;
    tracker.expect(now);
    EXPECT_EQ(tracker.on_timeout(now + std::chrono::milliseconds(1)), Verdict::Fail);
    EXPECT_FALSE(tracker.armed());
    tracker.expect(now + std::chrono::seconds(10));
    EXPECT_EQ(tracker.on_broken_frame(), Verdict::Fail);
    // An electrical trigger has no deadline: time-outs pass until the frame.
    tracker.expect(std::nullopt);
    EXPECT_EQ(tracker.on_timeout(now + std::chrono::hours(2)), Verdict::Ignore);
    tracker.cancel();
    EXPECT_EQ(tracker.on_frame(), Verdict::Ignore);
}

}  // namespace

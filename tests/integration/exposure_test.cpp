// Exposure settings, starts and stops, and the frame time-out they feed, through the public
// interface against the simulator.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camera_fixture.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "scripted_camera.hpp"

namespace lunvex::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Timed starts are given in wall-clock microseconds since the Unix epoch, hence the system clock.
// Durations are measured with Clock, which does not jump when the system time is set.
int64_t unix_now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The cast cuts off the fraction: 4999.9 ms counts as 4999 and fails a lower bound of 5000.
int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A connected camera whose answers to chosen commands a test can script.
class ExposureTest : public SimulatedCameraTest {
protected:
    void SetUp() override {
        SimulatedCameraTest::SetUp();
        ASSERT_EQ(connect(), 0);
        // Built after the base SetUp, because it needs the running simulator.
        replies_.emplace(*sim_);
        // Requests recorded while connecting are dropped, so the tests can compare exact counts.
        sim_->clear_requests();
    }

    // The answer holds for each later request of that command until it is replaced or cleared. In
    // these tests {{}, 1} makes the call return LUNVEX_EIO, and {} lets it return 0 without the
    // simulator acting on it.
    void script(uint16_t group, uint8_t command, ScriptedReplies::Answer answer) {
        replies_->set(group, command, std::move(answer));
    }
    void unscript(uint16_t group, uint8_t command) { replies_->clear(group, command); }
    std::vector<Bytes> payloads(uint16_t group, uint8_t command) const {
        return recorded_payloads(*sim_, group, command);
    }

    // Requests of the exposure and timed-start commands; the clock synchronisation's (9, 0)
    // may be recorded at any time and is not counted.
    size_t exposure_requests() const {
        size_t count = 0;
        for (const sim::RecordedRequest& request : sim_->requests()) {
            // All of group 4 counts, reads of the configuration included, but of group 9 just the
            // timed start.
            if (request.group == 4 || (request.group == 9 && request.command == 1)) ++count;
        }
        return count;
    }

    // Waits for a frame that will not come; the wait must last `expected_ms`, up to `early_ms`
    // less (the time a timed start's own transaction took) and a scheduling margin more.
    void expect_frame_timeout(const char* name, int64_t expected_ms, int64_t early_ms = 0) {
        // The wait is timed from before the read to its return. With 13000 expected and 100 early,
        // for example, anything from 12900 to 13300 ms passes.
        lunvex_frame_info info{};
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(lunvex_camera_read_frame_ready_event(camera_.get(), &info), LUNVEX_ETIMEDOUT)
            << name;
        const int64_t waited = elapsed_ms(start);
        // Puts the measured wait into the test report under the given name, so names have to
        // differ within one test.
        RecordProperty(name, std::to_string(waited));
        EXPECT_GE(waited, expected_ms - early_ms) << name;
        EXPECT_LE(waited, expected_ms + 300) << name;
    }

    // Waits for the next frame and checks every pixel against what the simulator sent.
    void expect_frame_intact() {
        lunvex_frame_info info{};
        ASSERT_EQ(lunvex_camera_read_frame_ready_event(camera_.get(), &info), 0);
        uint16_t* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(lunvex_camera_get_frame_data(camera_.get(), &info, &data, &size), 0);
        // The size counts 16-bit pixels, not bytes.
        ASSERT_EQ(size, size_t{LUNVEX_FRAME_PIXELS});
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        // The simulator stamps the frame number into the image itself. It is read back first
        // because the expected content of the remaining bytes depends on it.
        const std::optional<uint64_t> number = sim::stamped_frame_number(bytes);
        ASSERT_TRUE(number.has_value());
        // Holds the offset of the first differing byte, and is empty when the whole frame matches.
        const std::optional<size_t> mismatch = sim::first_mismatch(*number, bytes);
        EXPECT_FALSE(mismatch.has_value())
            << "frame " << *number << " differs at byte " << mismatch.value_or(0);
        const uint64_t timestamp = info.timestamp;  // a packed field: compared by value
        // Without this flag a number missing from the simulator's list would skip the comparisons
        // in the loop and pass unnoticed.
        bool timestamp_known = false;
        for (const sim::SentFrame& frame : sim_->sent_frames()) {
            if (frame.frame_number == *number) {
                timestamp_known = true;
                EXPECT_EQ(frame.timestamp, timestamp);
                EXPECT_EQ(frame.outcome, sim::FrameOutcome::Complete);
            }
        }
        EXPECT_TRUE(timestamp_known) << "frame " << *number;
    }

    // Optional because it can be built only once SetUp has a simulator to attach it to.
    std::optional<ScriptedReplies> replies_;
};

// The camera's configuration as a test scripts it: 1000 ms, delay 16 ms, black level 0x1234,
// gain register 0x0777 with the flag clear, speed 2, state 5, and two bytes that are not part
// of it.
const Bytes kCameraConfig = {0xE8, 0x03, 0x00, 0x00, 0x10, 0x00, 0x34, 0x12,
                             0x77, 0x07, 0x00, 0x02, 0x05, 0xAB, 0xCD};

// One setter call and the exact bytes it must put on the wire, given the scripted kCameraConfig as
// the starting point.
struct SetterCase {
    const char* name;
    std::function<int32_t(lunvex_camera*)> call;
    Bytes request;  // the (4, 2) payload the setter must send
};

TEST_F(ExposureTest, SettersRewriteOnlyTheirFieldsOfTheCamerasConfiguration) {
    // The scripted reply keeps each case starting from the same configuration: what one setter
    // writes is not read back by the next, so the cases do not depend on their order.
    script(4, 3, {kCameraConfig});
    // Payloads are little-endian: exposure in ms (4 bytes), delay in ms (2), black level (2), gain
    // register (2), gain flag, speed. Times are rounded, so 1.2345 s becomes 1235 or 0x04D3, and
    // 0.5 ms becomes 1. The delay keeps its low 16 bits: 70000 - 65536 = 4464 or 0x1170. The gain
    // register starts low again once the flag is set: gain 97 gives 0x0AC3 with flag 0, gain 100
    // gives 0x005D with flag 1.
    const SetterCase cases[] = {
        {"exposure 1/0.1 s/0 s",
         [](lunvex_camera* c) { return lunvex_camera_set_exposure(c, 1, 0.1, 0.0); },
         {0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x12, 0x77, 0x07, 0x00, 0x01}},
        {"exposure 0/0.1 s",
         [](lunvex_camera* c) { return lunvex_camera_set_exposure(c, 0, 0.1, 0.0005); },
         {0x64, 0x00, 0x00, 0x00, 0x01, 0x00, 0x34, 0x12, 0x77, 0x07, 0x00, 0x00}},
        {"exposure 1.2345 s, delay 70 s wraps",
         [](lunvex_camera* c) { return lunvex_camera_set_exposure(c, 2, 1.2345, 70.0); },
         {0xD3, 0x04, 0x00, 0x00, 0x70, 0x11, 0x34, 0x12, 0x77, 0x07, 0x00, 0x02}},
        {"negative time, two's complement",
         [](lunvex_camera* c) { return lunvex_camera_set_exposure(c, 1, -0.001, -0.001); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x77, 0x07, 0x00, 0x01}},
        {"beyond 32 bits saturates",
         [](lunvex_camera* c) { return lunvex_camera_set_exposure(c, 2, 1e300, -1e300); },
         {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x34, 0x12, 0x77, 0x07, 0x00, 0x02}},
        {"NaN is 0",
         [](lunvex_camera* c) { return lunvex_camera_set_exposure(c, 1, kNaN, kNaN); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x12, 0x77, 0x07, 0x00, 0x01}},
        {"gain 100",
         [](lunvex_camera* c) { return lunvex_camera_set_gain(c, 100); },
         {0xE8, 0x03, 0x00, 0x00, 0x10, 0x00, 0x34, 0x12, 0x5D, 0x00, 0x01, 0x02}},
        {"gain 97",
         [](lunvex_camera* c) { return lunvex_camera_set_gain(c, 97); },
         {0xE8, 0x03, 0x00, 0x00, 0x10, 0x00, 0x34, 0x12, 0xC3, 0x0A, 0x00, 0x02}},
        {"gain 360",
         [](lunvex_camera* c) { return lunvex_camera_set_gain(c, 360); },
         {0xE8, 0x03, 0x00, 0x00, 0x10, 0x00, 0x34, 0x12, 0x36, 0x0F, 0x01, 0x02}},
        {"gain 0",
         [](lunvex_camera* c) { return lunvex_camera_set_gain(c, 0); },
         {0xE8, 0x03, 0x00, 0x00, 0x10, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x02}},
        {"offset 4095",
         [](lunvex_camera* c) { return lunvex_camera_set_offset(c, 4095); },
         {0xE8, 0x03, 0x00, 0x00, 0x10, 0x00, 0xFF, 0x0F, 0x77, 0x07, 0x00, 0x02}},
        {"offset 0",
         [](lunvex_camera* c) { return lunvex_camera_set_offset(c, 0); },
         {0xE8, 0x03, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x77, 0x07, 0x00, 0x02}},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->clear_requests();
        ASSERT_EQ(c.call(camera_.get()), 0);
        // Each setter reads the camera's configuration once before writing, which is how the
        // fields it does not own keep their values.
        EXPECT_EQ(sim_->request_count(4, 3), 1u);
        // Comparing the whole list also fails on a second write. The request ends after the speed,
        // so the state and the two extra bytes of the reply are not sent back.
        EXPECT_EQ(payloads(4, 2), std::vector<Bytes>{c.request});
    }
}

TEST_F(ExposureTest, RefusedSettingsSendNothing) {
    lunvex_camera* camera = camera_.get();
    // Time spent on the earlier cases only brings this moment nearer, so it cannot drift into the
    // range that is accepted.
    const int64_t soon = unix_now_us() + 4'900'000;
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t status;
    };
    // The status shows the order of the checks: speed 3 with 0.05 s gives LUNVEX_EINVAL, not the
    // LUNVEX_EREFUSED that a short time gets at speed 0. NaN counts as 0 ms and is therefore too
    // short for speed 0.
    const Case cases[] = {
        {"speed 3", [&] { return lunvex_camera_set_exposure(camera, 3, 0.1, 0.0); }, LUNVEX_EINVAL},
        {"speed 3 with a short time",
         [&] { return lunvex_camera_set_exposure(camera, 3, 0.05, 0.0); }, LUNVEX_EINVAL},
        {"speed 0, 0.05 s", [&] { return lunvex_camera_set_exposure(camera, 0, 0.05, 0.0); },
         LUNVEX_EREFUSED},
        {"speed 0, NaN", [&] { return lunvex_camera_set_exposure(camera, 0, kNaN, 0.0); },
         LUNVEX_EREFUSED},
        {"gain 361", [&] { return lunvex_camera_set_gain(camera, 361); }, LUNVEX_ERANGE},
        {"gain 65535", [&] { return lunvex_camera_set_gain(camera, 65535); }, LUNVEX_ERANGE},
        {"offset 4096", [&] { return lunvex_camera_set_offset(camera, 4096); }, LUNVEX_ERANGE},
        {"start time negative", [&] { return lunvex_camera_start_exposure_at_time_us(camera, -1); },
         LUNVEX_ERANGE},
        {"start 4.9 s ahead", [&] { return lunvex_camera_start_exposure_at_time_us(camera, soon); },
         LUNVEX_ERANGE},
        {"config NULL", [&] { return lunvex_camera_get_exposure_config(camera, nullptr); },
         LUNVEX_EINVAL},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.status) << c.name;
    // Reads of the configuration count too, so the arguments must be refused before the setter's
    // read and not just before its write.
    EXPECT_EQ(exposure_requests(), 0u);
}

TEST_F(ExposureTest, ShortConfigurationReplyStopsEverySetter) {
    // Twelve bytes stop right before the state, one byte short of the configuration.
    script(4, 3, {Bytes(kCameraConfig.begin(), kCameraConfig.begin() + 12)});
    lunvex_exposure_config config;
    // The fill pattern makes a partly written output visible: after the failed call the exposure
    // must still read 0x3C3C3C3C.
    std::memset(&config, 0x3C, sizeof config);
    EXPECT_EQ(lunvex_camera_get_exposure_config(camera_.get(), &config), LUNVEX_EBADMSG);
    EXPECT_EQ(config.exposure_ms, 0x3C3C3C3Cu);
    EXPECT_EQ(lunvex_camera_set_exposure(camera_.get(), 1, 0.1, 0.0), LUNVEX_EBADMSG);
    EXPECT_EQ(lunvex_camera_set_gain(camera_.get(), 100), LUNVEX_EBADMSG);
    EXPECT_EQ(lunvex_camera_set_offset(camera_.get(), 10), LUNVEX_EBADMSG);
    // One read from the getter and one from each of the three setters. Each setter gives up there,
    // since writing back an incomplete configuration would change fields it was not asked to
    // change.
    EXPECT_EQ(sim_->request_count(4, 3), 4u);
    EXPECT_EQ(sim_->request_count(4, 2), 0u);

    // The full reply has two bytes more than the configuration; they are ignored and do not make
    // the reply invalid.
    script(4, 3, {kCameraConfig});
    ASSERT_EQ(lunvex_camera_get_exposure_config(camera_.get(), &config), 0);
    EXPECT_EQ(std::memcmp(&config, kCameraConfig.data(), sizeof config), 0);
}

TEST_F(ExposureTest, ConfigurationReportsTheCamerasGainRegister) {
    ASSERT_EQ(lunvex_camera_set_gain(camera_.get(), 200), 0);
    ASSERT_EQ(lunvex_camera_set_offset(camera_.get(), 321), 0);
    // Sent last on purpose of the checks below: gain and black level set before it must survive
    // its rewrite of the whole configuration.
    ASSERT_EQ(lunvex_camera_set_exposure(camera_.get(), 2, 0.25, 0.5), 0);
    lunvex_exposure_config config{};
    ASSERT_EQ(lunvex_camera_get_exposure_config(camera_.get(), &config), 0);
    const std::array<uint8_t, 13> camera = sim_->exposure_config();
    EXPECT_EQ(std::memcmp(&config, camera.data(), sizeof config), 0);
    // Gain 200 comes back as register value 2830 with the flag set, not as the number given to the
    // setter.
    EXPECT_EQ(config.gain, 2830u);
    EXPECT_EQ(config.gain_flag, 1u);
    EXPECT_EQ(config.black_level, 321u);
    EXPECT_EQ(config.exposure_ms, 250u);
    EXPECT_EQ(config.exposure_delay_ms, 500u);
    EXPECT_EQ(config.exposure_speed, 2u);
}

// A failed write leaves the cache alone: the wait still uses the 100 ms written before.
TEST_F(ExposureTest, FrameTimeoutFollowsTheCacheAndTheTimedStart) {
    // The plain wait is exposure plus delay plus 3000 ms, so these settings give 100 + 0 + 3000 =
    // 3100.
    ASSERT_EQ(lunvex_camera_set_exposure(camera_.get(), 1, 0.1, 0.0), 0);
    // Had the refused 2.0 s and 1.0 s reached the cache, the first wait would last 6000 ms and not
    // 3100.
    script(4, 2, {{}, 1});
    EXPECT_EQ(lunvex_camera_set_exposure(camera_.get(), 1, 2.0, 1.0), LUNVEX_EIO);
    unscript(4, 2);
    // Acknowledged but not carried out, so that no frame ends the waits below.
    script(4, 0, {});
    script(9, 1, {{}, 1});

    ASSERT_EQ(lunvex_camera_start_exposure(camera_.get()), 0);
    expect_frame_timeout("plain_start_ms", 3100);

    // A refused timed start changes nothing the wait reads.
    EXPECT_EQ(lunvex_camera_start_exposure_at_time_us(camera_.get(), unix_now_us() + 20'000'000),
              LUNVEX_EIO);
    expect_frame_timeout("after_refused_timed_start_ms", 3100);

    // The timed start is now acknowledged, and from here on it governs the wait.
    script(9, 1, {});
    const int64_t start_time = unix_now_us() + 10'000'000;
    ASSERT_EQ(lunvex_camera_start_exposure_at_time_us(camera_.get(), start_time), 0);
    Bytes expected(8);
    for (size_t i = 0; i < 8; ++i) expected[i] = static_cast<uint8_t>(start_time >> (8 * i));
    // The refused start used the same command, so the latest payload is the one to compare: the
    // start time as 8 bytes, lowest first.
    EXPECT_EQ(payloads(9, 1).back(), expected);
    // The budget stands alone: a new exposure time does not count while the timed start holds.
    ASSERT_EQ(lunvex_camera_set_exposure(camera_.get(), 1, 0.5, 0.25), 0);
    // The 10 s lead plus 3 s. Counting the new 750 ms as well would give 13750 and exceed the
    // upper limit of 13300.
    expect_frame_timeout("timed_start_ms", 13'000, 100);

    // A plain start ends the hold of the timed one, and the settings written meanwhile count
    // again: 500 + 250 + 3000 = 3750.
    ASSERT_EQ(lunvex_camera_start_exposure(camera_.get()), 0);
    expect_frame_timeout("plain_start_after_timed_ms", 3750);
}

// Each command is run once accepted and once refused. The accepted call must block for its pause,
// the refused one must return within 500 ms.
TEST_F(ExposureTest, StopAndArmPauseOnlyAfterSuccess) {
    struct Case {
        const char* name;
        int32_t (*call)(lunvex_camera*);
        uint8_t command;
        int64_t pause_ms;
    };
    const Case cases[] = {
        {"stop", lunvex_camera_stop_exposure, 1, 5000},
        {"arm", lunvex_camera_arm_single_electrical_trigger, 5, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::time_point start = Clock::now();
        ASSERT_EQ(c.call(camera_.get()), 0);
        int64_t took = elapsed_ms(start);
        EXPECT_GE(took, c.pause_ms);
        EXPECT_LE(took, c.pause_ms + 500);

        script(4, c.command, {{}, 1});
        start = Clock::now();
        EXPECT_EQ(c.call(camera_.get()), LUNVEX_EIO);
        EXPECT_LE(elapsed_ms(start), 500);
        unscript(4, c.command);
    }
    // A silent camera costs the reply wait, never the pause on top of it.
    sim_->set_silent(true);
    const Clock::time_point start = Clock::now();
    // The 5 s reply wait equals the pause after a stop, so the upper limit is what tells them
    // apart: both together would take about 10 s.
    EXPECT_EQ(lunvex_camera_stop_exposure(camera_.get()), LUNVEX_ETIMEDOUT);
    const int64_t took = elapsed_ms(start);
    EXPECT_GE(took, 5000);
    EXPECT_LE(took, 5000 + 500);
    sim_->set_silent(false);
}

TEST_F(ExposureTest, CapturesIntactFramesInEveryMode) {
    struct Mode {
        const char* name;
        uint32_t speed;
        std::function<void()> start;
    };
    const Mode modes[] = {
        {"normal", 1, [&] { ASSERT_EQ(lunvex_camera_start_exposure(camera_.get()), 0); }},
        {"timed", 1,
         [&] {
             // The lead has to stay above the limit when the request is made; 4.9 s is already
             // refused.
             const int64_t at = unix_now_us() + 5'500'000;
             ASSERT_EQ(lunvex_camera_start_exposure_at_time_us(camera_.get(), at), 0);
         }},
        {"triggered", 1,
         [&] {
             ASSERT_EQ(lunvex_camera_arm_single_electrical_trigger(camera_.get()), 0);
             // Arming returns after its 1 s pause, so the trigger fires on a camera that is
             // already armed.
             ASSERT_TRUE(sim_->fire_trigger());
         }},
        {"fast", 2, [&] { ASSERT_EQ(lunvex_camera_start_exposure(camera_.get()), 0); }},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        // Set again for each mode, because the speed decides how the start that follows behaves.
        ASSERT_EQ(lunvex_camera_set_exposure(camera_.get(), mode.speed, 0.1, 0.0), 0);
        mode.start();
        expect_frame_intact();
        // At speed 2 one start yields more than one frame, so a second is read without starting
        // again, and the exposure is stopped explicitly.
        if (mode.speed == 2) {
            expect_frame_intact();
            ASSERT_EQ(lunvex_camera_stop_exposure(camera_.get()), 0);
        }
    }
}

TEST(ExposureWithoutConnection, EveryOperationRefusesTheHandle) {
    Handle camera = make_handle();
    lunvex_exposure_config config{};
    // A start time that is far enough ahead, so the status can come from nothing but the handle.
    const int64_t later = unix_now_us() + 60'000'000;
    // The cast gives both list elements the same type, which the braced list needs to be deduced.
    for (lunvex_camera* handle : {static_cast<lunvex_camera*>(nullptr), camera.get()}) {
        EXPECT_EQ(lunvex_camera_get_exposure_config(handle, &config), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_set_exposure(handle, 1, 0.1, 0.0), LUNVEX_EINVAL);
        // From here on several arguments are bad in their own right. On a connected camera this
        // one gives LUNVEX_EREFUSED, and gain 361, offset 4096 and start time -1 give
        // LUNVEX_ERANGE; LUNVEX_EINVAL proves that the handle is checked before them.
        EXPECT_EQ(lunvex_camera_set_exposure(handle, 0, 0.01, 0.0), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_set_gain(handle, 361), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_set_offset(handle, 4096), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_start_exposure(handle), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_stop_exposure(handle), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_arm_single_electrical_trigger(handle), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_start_exposure_at_time_us(handle, later), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_start_exposure_at_time_us(handle, -1), LUNVEX_EINVAL);
    }
}

}  // namespace
}  // namespace lunvex::test

// The simulator behaving as a camera over time: exposures in normal and fast mode, the timed
// start, the trigger, the firmware update and the reboot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "case_names.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "platform/clock.hpp"
#include "sim_test_host.hpp"
#include "test_net.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;
using sim::CameraSimulator;
using sim::SimulatorConfig;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes le64(uint64_t value) {
    Bytes bytes(8);
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// Exposure configuration: time in ms, delay in ms, speed; black level, gain and flag 0.
Bytes exposure_request(uint32_t exposure_ms, uint16_t delay_ms, uint8_t speed) {
    return {static_cast<uint8_t>(exposure_ms),
            static_cast<uint8_t>(exposure_ms >> 8),
            static_cast<uint8_t>(exposure_ms >> 16),
            static_cast<uint8_t>(exposure_ms >> 24),
            static_cast<uint8_t>(delay_ms),
            static_cast<uint8_t>(delay_ms >> 8),
            0,
            0,
            0,
            0,
            0,
            speed};
}

class SimCamera : public SimFixture {
protected:
    SimCamera() : SimFixture(1 << 20) {  // a small pixel buffer: these tests count frames
        config_.reboot_ms = 500;
        config_.firmware_steps_per_phase = 2;
    }
    uint8_t exposure_state() { return camera_->exposure_config()[12]; }
};

TEST_F(SimCamera, NormalModeSendsOneFramePerStartAfterTheExposure) {
    ok(4, 2, exposure_request(150, 50, 1));
    const uint64_t camera_before = camera_->camera_time_us();
    const auto started = Clock::now();
    ok(4, 0);
    EXPECT_EQ(exposure_state(), 1);
    ASSERT_TRUE(camera_->wait_for_frames(1, 15s));
    const auto frame = camera_->sent_frames().at(0);
    EXPECT_GE(frame.sent_at - started, 200ms) << "exposure 150 ms and delay 50 ms";
    EXPECT_GE(frame.timestamp, camera_before);
    EXPECT_LT(frame.timestamp, camera_before + 100'000) << "stamped at the exposure's start";
    EXPECT_EQ(frame.outcome, sim::FrameOutcome::Complete);
    EXPECT_FALSE(camera_->wait_for_frames(2, 400ms)) << "one frame per start";
    EXPECT_EQ(exposure_state(), 0);
}

TEST_F(SimCamera, StopForgetsAnExposureNotYetSent) {
    ok(4, 2, exposure_request(400, 0, 1));
    ok(4, 0);
    ok(4, 1);
    EXPECT_FALSE(camera_->wait_for_frames(1, 800ms));
    EXPECT_EQ(exposure_state(), 0);
}

TEST_F(SimCamera, FastModeStreamsUntilStopped) {
    ok(4, 2, exposure_request(30, 0, 2));
    ok(4, 0);
    // Generous: a busy machine (a sanitizer build, many tests at once) renders the sky slowly.
    ASSERT_TRUE(camera_->wait_for_frames(4, 20s));
    ok(4, 1);
    std::this_thread::sleep_for(300ms);  // a frame on its way is finished, then nothing
    const auto frames = camera_->sent_frames();
    EXPECT_FALSE(camera_->wait_for_frames(frames.size() + 1, 400ms));
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].frame_number, frames[i - 1].frame_number + 1);
        // The link, not the 30 ms exposure, sets the pace: a frame takes about 99 ms at 10G.
        EXPECT_GE(frames[i].timestamp - frames[i - 1].timestamp, 30'000u);
        EXPECT_GE(frames[i].sent_at - frames[i - 1].sent_at, 80ms);
    }
}

TEST_F(SimCamera, TimedStartWaitsForTheCameraClock) {
    const uint64_t now = platform::unix_time_us();
    ok(9, 0, le64(now));
    ok(4, 2, exposure_request(20, 0, 1));
    const uint64_t start_at = camera_->camera_time_us() + 600'000;
    const auto asked = Clock::now();
    ok(9, 1, le64(start_at));
    EXPECT_EQ(exposure_state(), 2);
    EXPECT_FALSE(camera_->wait_for_frames(1, 400ms));
    ASSERT_TRUE(camera_->wait_for_frames(1, 15s));
    const auto frame = camera_->sent_frames().at(0);
    EXPECT_GE(frame.sent_at - asked, 600ms);
    EXPECT_GE(frame.timestamp, start_at);
    EXPECT_LT(frame.timestamp, start_at + 50'000);
}

TEST_F(SimCamera, TriggerFiresOneExposureOnlyWhenArmed) {
    ok(4, 2, exposure_request(10, 0, 2));
    EXPECT_FALSE(camera_->fire_trigger());
    ok(4, 5);
    EXPECT_EQ(exposure_state(), 2);
    EXPECT_TRUE(camera_->fire_trigger());
    EXPECT_FALSE(camera_->fire_trigger()) << "armed for one exposure";
    ASSERT_TRUE(camera_->wait_for_frames(1, 3000ms));
    EXPECT_FALSE(camera_->wait_for_frames(2, 400ms)) << "one frame, even in fast mode";
}

// Firmware update: (3, 2) answers flags (1 enabled, 2 done, 4 error), the chunks taken
// (16 bits) and the erase, write and verify percentages.
TEST_F(SimCamera, FirmwareUpdateTakesChunksInOrderThenProgresses) {
    ok(3, 1);
    ok(3, 0, {2, 0, 0x2D, 0x01, 0, 0});  // 2 chunks, 301 bytes
    EXPECT_EQ(ok(3, 2), (Bytes{1, 0, 0, 0, 0, 0}));
    Bytes chunk0 = {0, 0};
    chunk0.resize(302, 0xA5);
    ok(3, 3, chunk0);
    EXPECT_EQ(ok(3, 2), (Bytes{1, 1, 0, 0, 0, 0}));
    ok(3, 3, chunk0);  // a repeat is answered, not counted
    EXPECT_EQ(ok(3, 2), (Bytes{1, 1, 0, 0, 0, 0}));
    const auto too_long = ask(3, 3, Bytes{1, 0, 0x11, 0x22});
    ASSERT_TRUE(too_long.has_value());
    EXPECT_NE(too_long->status1, 0) << "the last chunk holds 1 byte";
    ok(3, 3, {1, 0, 0x5A});
    EXPECT_EQ(ok(3, 2), (Bytes{1, 2, 0, 0, 0, 0}));
    const Bytes progress[] = {{1, 2, 0, 50, 0, 0},     {1, 2, 0, 100, 0, 0},
                              {1, 2, 0, 100, 50, 0},   {1, 2, 0, 100, 100, 0},
                              {1, 2, 0, 100, 100, 50}, {3, 2, 0, 100, 100, 100}};
    for (const auto& expected : progress) EXPECT_EQ(ok(3, 2), expected);
    host_.send_request(net_.camera(), sequence_++, 3, 4);
    ASSERT_TRUE(camera_->wait_for_reboots(1, 3000ms));
    EXPECT_EQ(ok(3, 2), (Bytes{0, 0, 0, 0, 0, 0})) << "a reboot ends the update";
}

struct FirmwareFaultCase {
    const char* name;
    sim::FirmwareFaults faults;
    Bytes after_last_chunk;  // the status once the camera has had 10 polls
};

using lunvex::test::PrintTo;  // prints the case by its name

class SimFirmwareFaults : public SimCamera,
                          public ::testing::WithParamInterface<FirmwareFaultCase> {};

TEST_P(SimFirmwareFaults, StatusShowsTheFault) {
    sim::FaultPlan plan;
    plan.firmware = GetParam().faults;
    camera_->set_fault_plan(plan);
    ok(3, 1);
    ok(3, 0, {1, 0, 1, 0, 0, 0});
    ok(3, 3, {0, 0, 0x42});
    Bytes status;
    for (int poll = 0; poll < 10; ++poll) status = ok(3, 2);
    EXPECT_EQ(status, GetParam().after_last_chunk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimFirmwareFaults,
    ::testing::Values(FirmwareFaultCase{"RefuseAck", {true, false, false}, {1, 0, 0, 0, 0, 0}},
                      FirmwareFaultCase{"ErrorBit", {false, true, false}, {5, 1, 0, 0, 0, 0}},
                      FirmwareFaultCase{
                          "NeverFinish", {false, false, true}, {1, 1, 0, 100, 50, 0}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SimCamera, RebootComesBackWithTheStoredAddresses) {
    ok(4, 2, exposure_request(500, 0, 2));
    const std::string new_camera = net_.address(3);
    ok(2, 0, octets_of(new_camera));
    const auto rebooted = Clock::now();
    host_.send_request(net_.camera(), sequence_++, 3, 4);
    EXPECT_FALSE(host_.receive_command(200ms).has_value()) << "no reply to a reboot";
    EXPECT_FALSE(ask(0, 0, {}, 200ms).has_value()) << "silent while rebooting";
    ASSERT_TRUE(camera_->wait_for_reboots(1, 5000ms));
    EXPECT_LT(Clock::now() - rebooted, 3000ms);
    EXPECT_TRUE(camera_->up());
    EXPECT_EQ(camera_->camera_ip(), new_camera);
    // The announcement: one empty datagram from the new address's pixel port.
    std::optional<Datagram> announcement;
    for (int i = 0; i < 20 && !(announcement && announcement->bytes.empty()); ++i)
        announcement = host_.receive_pixel(500ms);
    ASSERT_TRUE(announcement.has_value());
    EXPECT_TRUE(announcement->bytes.empty());
    EXPECT_EQ(announcement->from, new_camera);
    EXPECT_EQ(announcement->from_port, 2137);
    const auto version = host_.transact(new_camera, sequence_++, 0, 0);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->from, new_camera);
    EXPECT_FALSE(host_.transact(net_.camera(), sequence_++, 0, 0, {}, 200ms).has_value());
    // A power cycle brings the stored exposure settings back.
    EXPECT_EQ(camera_->exposure_config()[0], 100);
}

TEST(SimReboot, AnAddressThatIsNotLocalLeavesTheCameraDown) {
    NetBlock net;
    SimHost host(net.host(), 1 << 20);
    SimulatorConfig config;
    config.camera_ip = net.camera();
    config.host_ip = net.host();
    config.reboot_ms = 100;
    config.rebind_timeout_ms = 400;
    CameraSimulator camera(config);
    ASSERT_EQ(camera.start(), 0);
    // 192.0.2.1 (a documentation address) is on no interface: binding it fails; nothing is
    // sent anywhere.
    ASSERT_TRUE(host.transact(net.camera(), 0, 2, 0, {192, 0, 2, 1}).has_value());
    host.send_request(net.camera(), 1, 3, 4);
    ASSERT_TRUE(camera.wait_for_request(3, 4, 1, 1000ms));
    EXPECT_FALSE(camera.wait_for_reboots(1, 1500ms));
    EXPECT_FALSE(camera.up());
    EXPECT_FALSE(camera.send_frame().has_value());
    camera.stop();  // joins promptly although the camera never came back
}

}  // namespace
}  // namespace lunvex::test

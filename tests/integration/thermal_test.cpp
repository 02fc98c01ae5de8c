// Temperature, cooling and alarms through the public interface against the simulator.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera_fixture.hpp"
#include "captured_stream.hpp"
#include "scripted_camera.hpp"

namespace lunvex::test {
namespace {

using Flags = std::array<uint8_t, 12>;

// Read as a signed 64-bit number this would be -1615, so the printed texts below also catch a
// wrong conversion.
constexpr uint64_t kSerial = 18446744073709550001ull;  // needs all 64 bits of %llu

// Every test starts connected and with an empty request log, so request counts and payloads cover
// only what the test itself sent.
class ThermalTest : public SimulatedCameraTest {
protected:
    void configure(sim::SimulatorConfig& config) override { config.serial_number = kSerial; }
    void SetUp() override {
        SimulatedCameraTest::SetUp();
        ASSERT_EQ(connect(), 0);
        sim_->clear_requests();
    }

    // Answers (group, command) with `payload` instead of the camera's own reply.
    void answer(uint16_t group, uint8_t command, Bytes payload) {
        // emplace destroys the previous set before building the new one, so only the latest
        // scripted answer is in force.
        replies_.emplace(*sim_);
        replies_->set(group, command, {std::move(payload)});
    }
    std::vector<Bytes> payloads(uint16_t group, uint8_t command) const {
        return recorded_payloads(*sim_, group, command);
    }

    // Counts group 6 whatever the command, so reading the temperature counts as well as switching
    // the cooling.
    size_t cooling_requests() const {
        size_t count = 0;
        for (const sim::RecordedRequest& request : sim_->requests()) count += request.group == 6;
        return count;
    }

    std::string printed(const lunvex_alarms* alarms, int32_t expected_status) {
        CapturedStream capture(stdout);
        const int32_t status = lunvex_camera_print_alarms(camera_.get(), alarms);
        // The capture ends before the status is checked, so a failure message from gtest does not
        // land in the captured text.
        std::string text = capture.finish();
        EXPECT_EQ(status, expected_status);
        return text;
    }

    // Empty while the camera gives its own replies; resetting it brings those back.
    std::optional<ScriptedReplies> replies_;
};

TEST_F(ThermalTest, CoolingRequestsCarryTheirPayloadBytes) {
    ASSERT_EQ(lunvex_camera_enable_cooling(camera_.get(), -5, 3), 0);
    ASSERT_EQ(lunvex_camera_enable_cooling(camera_.get(), 20, 8), 0);
    ASSERT_EQ(lunvex_camera_disable_cooling(camera_.get(), 8), 0);
    // Both values travel as 16 bits, low byte first: -5 is 0xFFFB and becomes FB FF, option 3
    // becomes 03 00.
    const std::vector<Bytes> enabled = {{0xFB, 0xFF, 0x03, 0x00}, {0x14, 0x00, 0x08, 0x00}};
    const std::vector<Bytes> disabled = {{0x08, 0x00}};
    EXPECT_EQ(payloads(6, 1), enabled);
    EXPECT_EQ(payloads(6, 2), disabled);
}

TEST_F(ThermalTest, OutOfRangeCoolingSendsNothing) {
    struct Case {
        int16_t setpoint;
        uint16_t option;
    };
    // The first four cases lie one step outside the setpoints -20 to 20 or the options 1 to 8. The
    // last takes the extremes of both types; -32768 has no positive int16_t counterpart, so a
    // check that negates in 16 bits would fail on it.
    for (const Case& c :
         {Case{21, 3}, Case{-21, 3}, Case{20, 0}, Case{20, 9}, Case{-32768, 65535}}) {
        EXPECT_EQ(lunvex_camera_enable_cooling(camera_.get(), c.setpoint, c.option), LUNVEX_ERANGE)
            << c.setpoint << "/" << c.option;
    }
    for (const uint16_t option : {uint16_t{0}, uint16_t{9}, uint16_t{65535}}) {
        EXPECT_EQ(lunvex_camera_disable_cooling(camera_.get(), option), LUNVEX_ERANGE) << option;
    }
    EXPECT_EQ(lunvex_camera_get_temp_power(camera_.get(), nullptr), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_alarms(camera_.get(), nullptr), LUNVEX_EINVAL);
    // The null-pointer reads above count here too: they must be refused before anything is sent.
    EXPECT_EQ(cooling_requests(), 0u);
    EXPECT_EQ(sim_->request_count(7, 0), 0u);
}

TEST_F(ThermalTest, TemperatureAndPowerAreTheReplysTwoSingles) {
    // 20.25 and 37.5 as little-endian singles, then a byte that is not part of the record.
    answer(6, 0, {0x00, 0x00, 0xA2, 0x41, 0x00, 0x00, 0x16, 0x42, 0x77});
    lunvex_temp_power reading{};
    ASSERT_EQ(lunvex_camera_get_temp_power(camera_.get(), &reading), 0);
    EXPECT_EQ(reading.temperature, 20.25f);
    EXPECT_EQ(reading.power, 37.5f);

    // Seven bytes, one short of two singles. The temperature is complete in them, so decoding
    // before checking the length would show up in the record.
    answer(6, 0, {0x00, 0x00, 0xA2, 0x41, 0x00, 0x00, 0x16});
    lunvex_temp_power untouched;
    // A known pattern in every byte reveals a write on failure; its bits are compared, not its
    // value as a float.
    std::memset(&untouched, 0x3C, sizeof untouched);
    EXPECT_EQ(lunvex_camera_get_temp_power(camera_.get(), &untouched), LUNVEX_EBADMSG);
    EXPECT_EQ(std::bit_cast<uint32_t>(untouched.temperature), 0x3C3C3C3Cu);

    replies_.reset();
    ASSERT_EQ(lunvex_camera_get_temp_power(camera_.get(), &reading), 0);
    const sim::ThermalReading camera = sim_->thermal();
    // The simulator is asked after the reply was made, so the two readings need not be equal.
    EXPECT_NEAR(reading.temperature, camera.temperature, 1.0);
}

TEST_F(ThermalTest, AlarmWordBecomesOneBytePerFlag) {
    struct Case {
        uint32_t word;
        Flags flags;
    };
    // Bit n sets flag n: 0x801 has bits 0 and 11, so the first and last flags. Bits 12 and up have
    // no flag and are ignored.
    const Case cases[] = {
        {0x00000000u, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x00000801u, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0xFFFFF000u, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x00000FFFu, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        sim_->set_alarms(c.word);
        lunvex_alarms alarms;
        // Prefilled with non-zero bytes, so that a flag left unwritten cannot pass for a cleared
        // one.
        std::memset(&alarms, 0xEE, sizeof alarms);
        ASSERT_EQ(lunvex_camera_get_alarms(camera_.get(), &alarms), 0) << std::hex << c.word;
        // bit_cast compiles only if the record is exactly as large as Flags, 12 bytes.
        EXPECT_EQ(std::bit_cast<Flags>(alarms), c.flags) << std::hex << c.word;
    }

    // One byte short of the 32-bit word, though bits 0 and 11 are already in it.
    answer(7, 0, {0x01, 0x08, 0x00});
    lunvex_alarms untouched;
    std::memset(&untouched, 0xEE, sizeof untouched);
    EXPECT_EQ(lunvex_camera_get_alarms(camera_.get(), &untouched), LUNVEX_EBADMSG);
    Flags unchanged;
    unchanged.fill(0xEE);
    EXPECT_EQ(std::bit_cast<Flags>(untouched), unchanged);
}

TEST_F(ThermalTest, PrintedAlarmsNameTheCameraBySerialNumber) {
    sim_->set_alarms(0);
    lunvex_alarms alarms{};
    ASSERT_EQ(lunvex_camera_get_alarms(camera_.get(), &alarms), 0);
    EXPECT_EQ(printed(&alarms, 0), "Camera 18446744073709550001 OK. No active alarms.\n");

    sim_->set_alarms(0x801);
    ASSERT_EQ(lunvex_camera_get_alarms(camera_.get(), &alarms), 0);
    EXPECT_EQ(printed(&alarms, 0),
              "Camera 18446744073709550001 alarm: image_capture_timeout\n"
              "Camera 18446744073709550001 alarm: SFP_rx_power_low\n");

    // Flag 8 holds 2 rather than 1: any non-zero byte counts as an active alarm.
    const lunvex_alarms any_non_zero =
        std::bit_cast<lunvex_alarms>(Flags{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0});
    EXPECT_EQ(printed(&any_non_zero, 0),
              "Camera 18446744073709550001 alarm: FPGA_temperature_warning\n");

    EXPECT_EQ(printed(nullptr, LUNVEX_EINVAL),
              "Camera 18446744073709550001: alarms pointer is NULL\n");
    // The alarms are only read from the record given, never from the camera.
    EXPECT_EQ(sim_->request_count(7, 0), 2u);
}

TEST_F(ThermalTest, NothingIsPrintedWithoutTheSerialNumber) {
    sim_->set_silent(true);
    // A null record alone gives LUNVEX_EINVAL, as above; the timeout here shows that the serial
    // number is asked for first.
    EXPECT_EQ(printed(nullptr, LUNVEX_ETIMEDOUT), "");
    sim_->set_silent(false);
}

TEST(ThermalWithoutConnection, EveryOperationRefusesTheHandle) {
    Handle camera = make_handle();
    lunvex_temp_power reading{};
    lunvex_alarms alarms{};
    // The second handle exists but was never connected. The cast gives both list elements the same
    // type, which the loop needs.
    for (lunvex_camera* handle : {static_cast<lunvex_camera*>(nullptr), camera.get()}) {
        EXPECT_EQ(lunvex_camera_get_temp_power(handle, &reading), LUNVEX_EINVAL);
        // 99 and 0 are out of range as well, so LUNVEX_EINVAL instead of LUNVEX_ERANGE shows that
        // the connection is checked before the arguments.
        EXPECT_EQ(lunvex_camera_enable_cooling(handle, 99, 0), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_disable_cooling(handle, 0), LUNVEX_EINVAL);
        EXPECT_EQ(lunvex_camera_get_alarms(handle, &alarms), LUNVEX_EINVAL);
        CapturedStream capture(stdout);
        const int32_t status = lunvex_camera_print_alarms(handle, nullptr);
        EXPECT_EQ(capture.finish(), "");
        EXPECT_EQ(status, LUNVEX_EINVAL);
    }
}

}  // namespace
}  // namespace lunvex::test

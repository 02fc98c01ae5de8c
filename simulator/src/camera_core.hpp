// What the camera knows and how it answers each command: versions, the stored properties
// image, the exposure configuration, cooling, alarms, the firmware update and the clock.
// Sockets, threads and time-driven work (exposures, reboot) live elsewhere; a command that
// needs them comes back as an action.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "LunvexClientExtensions.h"
#include "camera_clock.hpp"
#include "firmware_update.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "thermal_model.hpp"

namespace lunvex::sim {

// Status bytes of refused requests (the host only tests them for zero).
constexpr uint8_t kStatusMalformed = 1;  // payload too short or values out of range
constexpr uint8_t kStatusRefused = 2;    // not possible in the present state, guard mismatch
constexpr uint8_t kStatusUnknown = 3;    // no such command

constexpr size_t kImageSize = 87;
constexpr size_t kImageLocalIp = 10;
constexpr size_t kImageHostIp = 14;

struct ExposureSettings {
    uint32_t exposure_ms = 0;
    uint16_t delay_ms = 0;
    uint8_t speed = LUNVEX_SPEED_NORMAL;
};

enum class Action { None, Start, Stop, TimedStart, Arm, Reboot };

struct CommandResult {
    bool reply = true;
    uint8_t status1 = 0;
    uint8_t status2 = 0;
    std::vector<uint8_t> payload;
    Action action = Action::None;
    int64_t start_time_us = 0;  // TimedStart: on the camera's clock
    ExposureSettings settings;  // Start, TimedStart
};

class CameraCore {
public:
    CameraCore(const SimulatorConfig& config, CameraClock& clock, double now_s);

    // `exposure_state` is the byte (4, 3) reports.
    CommandResult handle(uint16_t group, uint8_t command, const uint8_t* payload, size_t length,
                         uint8_t exposure_state, double now_s);
    // A power cycle: the exposure configuration comes back from the stored image, cooling is
    // off, no update is in progress, the clock counts from zero.
    void power_cycle(double now_s);

    ExposureSettings exposure_settings() const;
    // Black level, gain and sensor temperature now (the exposure time is the caller's).
    SensorState sensor_state(double now_s);
    std::array<uint8_t, 13> exposure_reply(uint8_t exposure_state) const;
    const std::array<uint8_t, kImageSize>& image() const { return image_; }
    uint32_t stored_address(size_t offset) const;
    uint64_t serial_number() const;
    ThermalSample thermal(double now_s) { return thermal_.sample(now_s); }
    void set_ambient(double celsius, double now_s) { thermal_.set_ambient(celsius, now_s); }
    void set_alarms(uint32_t word) { alarms_ = word; }
    uint32_t alarms() const { return alarms_; }
    const ThermalModel& thermal_model() const { return thermal_; }
    uint16_t cooling_option() const { return cooling_option_; }
    void set_firmware_faults(const FirmwareFaults& faults) { firmware_faults_ = faults; }

private:
    CommandResult store_address(size_t offset, const uint8_t* payload, size_t length);
    CommandResult announce_firmware(const uint8_t* payload, size_t length);
    CommandResult update_status();
    CommandResult firmware_chunk(const uint8_t* payload, size_t length);
    CommandResult exposure_action(Action action) const;
    CommandResult write_exposure(const uint8_t* payload, size_t length);
    CommandResult temp_power(double now_s);
    CommandResult enable_cooling(const uint8_t* payload, size_t length, double now_s);
    CommandResult disable_cooling(const uint8_t* payload, size_t length, double now_s);
    CommandResult alarm_word() const;
    CommandResult write_eeprom(const uint8_t* payload, size_t length);
    CommandResult set_clock(const uint8_t* payload, size_t length);
    CommandResult timed_start(const uint8_t* payload, size_t length) const;
    void count_event(size_t offset);
    void load_exposure_from_image();

    SimulatorConfig config_;
    CameraClock& clock_;
    std::array<uint8_t, kImageSize> image_{};
    std::array<uint8_t, 12> exposure_{};
    ThermalModel thermal_;
    uint32_t alarms_ = 0;
    uint16_t cooling_option_ = 0;
    FirmwareUpdate update_;
    FirmwareFaults firmware_faults_;
};

// The stored form of a dotted address (first octet in the most significant byte), or 0.
uint32_t stored_form(const std::string& dotted);

}  // namespace lunvex::sim

#include "thermal_codec.hpp"

#include <bit>
#include <cstdio>

#include "byte_order.hpp"

namespace lunvex::protocol {
namespace {
constexpr int16_t kMinSetpoint = -20;
constexpr int16_t kMaxSetpoint = 20;
constexpr uint16_t kMinOption = 1;
constexpr uint16_t kMaxOption = 8;

constexpr std::array<const char*, kAlarmCount> kAlarmNames = {
    "image_capture_timeout",      "image_send_timeout",        "command_reply_timeout",
    "image_sensor_powerup_fault", "wrong_temperature_failure", "temperature_sensor_stuck",
    "pelt_fan_1_failure",         "pelt_fan_2_failure",        "FPGA_temperature_warning",
    "SFP_temperature_warning",    "SFP_rx_power_high",         "SFP_rx_power_low",
};

// The record's bytes are the flags in bit order; this view keeps the index arithmetic in one
// place instead of naming twelve fields twice.
static_assert(sizeof(lunvex_alarms) == kAlarmCount);

}  // namespace

int32_t check_cooling_option(uint16_t cooling_option) {
    if (cooling_option < kMinOption || cooling_option > kMaxOption) return LUNVEX_ERANGE;
    return 0;
}

int32_t check_cooling_arguments(int16_t setpoint_celsius, uint16_t cooling_option) {
    if (setpoint_celsius < kMinSetpoint || setpoint_celsius > kMaxSetpoint) return LUNVEX_ERANGE;
    return check_cooling_option(cooling_option);
}

EnableCoolingPayload enable_cooling_payload(int16_t setpoint_celsius, uint16_t cooling_option) {
    EnableCoolingPayload payload{};
    wire::store_le<uint16_t>(payload.data(), static_cast<uint16_t>(setpoint_celsius));
    wire::store_le<uint16_t>(payload.data() + 2, cooling_option);
    return payload;
}

DisableCoolingPayload disable_cooling_payload(uint16_t cooling_option) {
    DisableCoolingPayload payload{};
    wire::store_le<uint16_t>(payload.data(), cooling_option);
    return payload;
}

lunvex_temp_power temp_power_from_payload(const uint8_t* payload) {
    lunvex_temp_power record{};
    record.temperature = std::bit_cast<float>(wire::load_le<uint32_t>(payload));
    record.power = std::bit_cast<float>(wire::load_le<uint32_t>(payload + 4));
    return record;
}

lunvex_alarms alarms_from_word(uint32_t alarm_word) {
    std::array<uint8_t, kAlarmCount> flags{};
    for (size_t bit = 0; bit < kAlarmCount; ++bit) {
        flags[bit] = static_cast<uint8_t>((alarm_word >> bit) & 1u);
    }
    return std::bit_cast<lunvex_alarms>(flags);
}

lunvex_alarms alarms_from_payload(const uint8_t* payload) {
    return alarms_from_word(wire::load_le<uint32_t>(payload));
}

std::vector<std::string> alarm_lines(uint64_t serial_number, const lunvex_alarms* alarms) {
    const auto serial = static_cast<unsigned long long>(serial_number);
    char line[96];
    if (alarms == nullptr) {
        std::snprintf(line, sizeof line, "Camera %llu: alarms pointer is NULL\n", serial);
        return {line};
    }
    const auto flags = std::bit_cast<std::array<uint8_t, kAlarmCount>>(*alarms);
    std::vector<std::string> lines;
    for (size_t i = 0; i < kAlarmCount; ++i) {
        if (flags[i] == 0) continue;
        std::snprintf(line, sizeof line, "Camera %llu alarm: %s\n", serial, kAlarmNames[i]);
        lines.emplace_back(line);
    }
    if (lines.empty()) {
        std::snprintf(line, sizeof line, "Camera %llu OK. No active alarms.\n", serial);
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace lunvex::protocol

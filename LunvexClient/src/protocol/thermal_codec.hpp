// Temperature, cooling and alarm payloads of groups 6 and 7, and the alarm texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "LunvexClient.h"
#include "commands.hpp"

namespace lunvex::protocol {

constexpr size_t kTempPowerSize = commands::kReadTempPower.reply_minimum;
constexpr size_t kAlarmWordSize = commands::kReadAlarms.reply_minimum;
constexpr size_t kAlarmCount = 12;

// -34 when the set point lies outside -20..20 or the option outside 1..8 (the set point is
// judged first), else 0.
int32_t check_cooling_arguments(int16_t setpoint_celsius, uint16_t cooling_option);
int32_t check_cooling_option(uint16_t cooling_option);

// (6, 1): set point then option, both 16-bit little-endian. (6, 2): the option alone.
using EnableCoolingPayload = std::array<uint8_t, fixed_size(commands::kEnableCooling.request)>;
using DisableCoolingPayload = std::array<uint8_t, fixed_size(commands::kDisableCooling.request)>;
EnableCoolingPayload enable_cooling_payload(int16_t setpoint_celsius, uint16_t cooling_option);
DisableCoolingPayload disable_cooling_payload(uint16_t cooling_option);

// Decodes the first 8 bytes of a (6, 0) reply: two little-endian IEEE 754 singles.
lunvex_temp_power temp_power_from_payload(const uint8_t* payload);

// One byte per alarm from bits 0 to 11 of the word; the upper bits have no meaning.
lunvex_alarms alarms_from_word(uint32_t alarm_word);
// Decodes the word at the start of a (7, 0) reply of at least 4 bytes.
lunvex_alarms alarms_from_payload(const uint8_t* payload);

// The lines that print_alarms writes for a camera: one per flag whose byte is non-zero, in
// byte order, or the single OK line; for an absent record, the NULL line.
std::vector<std::string> alarm_lines(uint64_t serial_number, const lunvex_alarms* alarms);

}  // namespace lunvex::protocol

/*
 * Checks the thermal protocol functions against bytes and texts written out by hand. The cooling
 * tests cover the accepted ranges and the payload bytes, and another test decodes a temperature
 * and power record. The alarm tests follow a 32-bit word, or the received bytes that hold it, into
 * a struct of flags and from there to printed lines. Two helpers reinterpret that struct as twelve
 * bytes, one in each direction, so flags can be compared and set by index.
 */
#include "protocol/thermal_codec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace proto = lunvex::protocol;

namespace {

using Flags = std::array<uint8_t, 12>;

// The array gives the struct an equality and a byte index. The bit cast compiles only while the
// struct is exactly twelve bytes and trivially copyable, so a changed layout stops the build here.
Flags flags_of(const lunvex_alarms& alarms) {
    return std::bit_cast<Flags>(alarms);
}

TEST(CoolingArguments, AcceptsTheRangesAndRefusesTheirNeighbours) {
    struct Case {
        int16_t setpoint;
        uint16_t option;
        int32_t status;
    };
    // Setpoints run from -20 to 20 and options from 1 to 8, both ends included. The last two rows
    // guard against narrowing: INT16_MIN has no positive counterpart in 16 bits, and UINT16_MAX
    // would read as -1 if taken as signed.
    const Case cases[] = {
        {-5, 3, 0},
        {-20, 1, 0},
        {20, 8, 0},
        {21, 3, LUNVEX_ERANGE},
        {-21, 3, LUNVEX_ERANGE},
        {20, 0, LUNVEX_ERANGE},
        {20, 9, LUNVEX_ERANGE},
        {INT16_MIN, 3, LUNVEX_ERANGE},
        {0, UINT16_MAX, LUNVEX_ERANGE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proto::check_cooling_arguments(c.setpoint, c.option), c.status)
            << c.setpoint << "/" << c.option;
    }
    EXPECT_EQ(proto::check_cooling_option(1), 0);
    EXPECT_EQ(proto::check_cooling_option(8), 0);
    EXPECT_EQ(proto::check_cooling_option(0), LUNVEX_ERANGE);
    EXPECT_EQ(proto::check_cooling_option(9), LUNVEX_ERANGE);
}

TEST(CoolingPayloads, AreLittleEndianSixteenBitFields) {
    // The setpoint comes first in two's complement: -5 is 0xFFFB, sent low byte first as FB FF,
    // followed by option 3 as 03 00.
    EXPECT_EQ(proto::enable_cooling_payload(-5, 3),
              (std::array<uint8_t, 4>{0xFB, 0xFF, 0x03, 0x00}));
    EXPECT_EQ(proto::enable_cooling_payload(20, 8),
              (std::array<uint8_t, 4>{0x14, 0x00, 0x08, 0x00}));
    EXPECT_EQ(proto::enable_cooling_payload(-20, 1),
              (std::array<uint8_t, 4>{0xEC, 0xFF, 0x01, 0x00}));
    EXPECT_EQ(proto::disable_cooling_payload(8), (std::array<uint8_t, 2>{0x08, 0x00}));
    EXPECT_EQ(proto::disable_cooling_payload(3), (std::array<uint8_t, 2>{0x03, 0x00}));
}

TEST(TempPower, DecodesTwoLittleEndianSingles) {
    // 20.25 is 0x41A20000 and 37.5 is 0x42160000; the ninth byte is not part of the record.
    const uint8_t payload[] = {0x00, 0x00, 0xA2, 0x41, 0x00, 0x00, 0x16, 0x42, 0x99};
    const lunvex_temp_power record = proto::temp_power_from_payload(payload);
    // Exact comparison works because 20.25 and 37.5 have exact binary forms.
    EXPECT_EQ(record.temperature, 20.25f);
    EXPECT_EQ(record.power, 37.5f);
    // The sign bit sits in the fourth byte: 00 00 A0 C0 is 0xC0A00000, which is -5.
    const uint8_t negative[] = {0x00, 0x00, 0xA0, 0xC0, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(proto::temp_power_from_payload(negative).temperature, -5.0f);
}

TEST(AlarmWord, EachOfTheLowTwelveBitsIsOneByte) {
    struct Case {
        uint32_t word;
        Flags flags;
    };
    // Bit n becomes byte n: 0x801 has bits 0 and 11 set, so the first and last flags are 1. Bits
    // 12 and up are dropped.
    const Case cases[] = {
        {0x00000000u, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x00000801u, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0xFFFFF000u, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x00000FFFu, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0x00000110u, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flags_of(proto::alarms_from_word(c.word)), c.flags) << std::hex << c.word;
    }
    // The first four bytes form 0xFFFF0801, whose low twelve bits are 0x801; the fifth byte lies
    // past the word.
    const uint8_t payload[] = {0x01, 0x08, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(flags_of(proto::alarms_from_payload(payload)),
              (Flags{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// Flags not listed stay zero. An index must be below 12, since the array access is unchecked.
lunvex_alarms alarms_with(std::initializer_list<std::pair<size_t, uint8_t>> set) {
    Flags flags{};
    for (const auto& [index, value] : set) flags[index] = value;
    return std::bit_cast<lunvex_alarms>(flags);
}

TEST(AlarmLines, NameTheActiveFlagsInByteOrderOrSayOk) {
    const uint64_t serial = 18446744073709551615ull;
    const lunvex_alarms none{};
    EXPECT_EQ(proto::alarm_lines(serial, &none),
              std::vector<std::string>{"Camera 18446744073709551615 OK. No active alarms.\n"});

    // Set in reverse order on purpose: the lines must follow the byte index, not the order of
    // setting.
    const lunvex_alarms two = alarms_with({{11, 1}, {0, 1}});
    EXPECT_EQ(proto::alarm_lines(42, &two),
              (std::vector<std::string>{"Camera 42 alarm: image_capture_timeout\n",
                                        "Camera 42 alarm: SFP_rx_power_low\n"}));

    // Any nonzero byte counts as active, not just 1.
    const lunvex_alarms any_value = alarms_with({{4, 2}});
    EXPECT_EQ(proto::alarm_lines(7, &any_value),
              std::vector<std::string>{"Camera 7 alarm: wrong_temperature_failure\n"});

    EXPECT_EQ(proto::alarm_lines(0, nullptr),
              std::vector<std::string>{"Camera 0: alarms pointer is NULL\n"});
}

TEST(AlarmLines, EveryFlagHasItsOwnText) {
    lunvex_alarms all = std::bit_cast<lunvex_alarms>(Flags{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFF});
    EXPECT_EQ(proto::alarm_lines(5, &all), (std::vector<std::string>{
                                               "Camera 5 alarm: image_capture_timeout\n",
                                               "Camera 5 alarm: image_send_timeout\n",
                                               "Camera 5 alarm: command_reply_timeout\n",
                                               "Camera 5 alarm: image_sensor_powerup_fault\n",
                                               "Camera 5 alarm: wrong_temperature_failure\n",
                                               "Camera 5 alarm: temperature_sensor_stuck\n",
                                               "Camera 5 alarm: pelt_fan_1_failure\n",
                                               "Camera 5 alarm: pelt_fan_2_failure\n",
                                               "Camera 5 alarm: FPGA_temperature_warning\n",
                                               "Camera 5 alarm: SFP_temperature_warning\n",
                                               "Camera 5 alarm: SFP_rx_power_high\n",
                                               "Camera 5 alarm: SFP_rx_power_low\n",
                                           }));
}

}  // namespace

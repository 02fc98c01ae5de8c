// The camera's register-like figures in units: the gain register and flag back to decibels
// (the library's own check values of its encoding, read backwards), and the speeds' names.
#include "camera_units.hpp"

#include <gtest/gtest.h>

namespace lunvex::tool {
namespace {

struct GainCase {
    uint16_t register_value;
    uint8_t flag;
    double decibels;
};

class GainInDecibels : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainInDecibels, IsTheGainTheSetterWasGiven) {
    lunvex_exposure_config config{};
    config.gain = GetParam().register_value;
    config.gain_flag = GetParam().flag;
    EXPECT_DOUBLE_EQ(gain_db(config), GetParam().decibels);
}

// The encoder's check values (tenths of a dB -> flag, register), and the ends of the register.
INSTANTIATE_TEST_SUITE_P(EncoderCheckValues, GainInDecibels,
                         ::testing::Values(GainCase{0, 0, 0.0}, GainCase{47, 0, 0.1},
                                           GainCase{445, 0, 1.0}, GainCase{1792, 0, 5.0},
                                           GainCase{2755, 0, 9.7}, GainCase{0, 1, 9.8},
                                           GainCase{93, 1, 10.0}, GainCase{2830, 1, 20.0},
                                           GainCase{3686, 1, 29.8}, GainCase{3894, 1, 36.0},
                                           // A full register is no infinite gain: it reads as
                                           // the largest finite one.
                                           GainCase{4095, 0, 72.2}, GainCase{65535, 1, 82.0}));

TEST(ExposureSpeedWords, NameEachSpeedAndKeepTheNumber) {
    const std::pair<uint8_t, const char*> keys[] = {
        {0, "speed0"}, {1, "normal"}, {2, "fast"}, {3, "unknown"}, {255, "unknown"}};
    for (const auto& [speed, key] : keys) EXPECT_STREQ(speed_key(speed), key) << +speed;
    EXPECT_EQ(speed_words(1), "normal mode, one start per frame (speed 1)");
    EXPECT_EQ(speed_words(2), "fast mode, frames until stopped (speed 2)");
    EXPECT_EQ(speed_words(0), "the camera's third mode, exposures of 0.1 s or more (speed 0)");
    EXPECT_EQ(speed_words(7), "a mode the camera does not document (speed 7)");
}

}  // namespace
}  // namespace lunvex::tool

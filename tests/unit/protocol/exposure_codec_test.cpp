/*
 * Pins down how exposure and gain settings move between a caller's units and the camera's
 * registers, by comparing the codec with literal bytes and values. Decoding and request building
 * are checked first, then the steps a setter goes through: arguments are judged, seconds become
 * saturated milliseconds, and the result is written into a configuration whose other fields have
 * to survive. Gains run from tenths of a decibel to a register code plus flag and back again, with
 * an independent double-precision formula as a further reference. The tests share only constants,
 * so they can run in any order.
 */
#include "protocol/exposure_codec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace proto = lunvex::protocol;

namespace {

// Neither value can be converted to an integer directly: C++ leaves that conversion undefined. The
// codec therefore has to handle both before it casts, and the tables below feed them in for that
// reason.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(ExposureConfigCodec, DecodesTheThirteenBytesFieldByField) {
    // Multi-byte fields are little-endian: 78 56 34 12 reads as 0x12345678, FF 0F as 0x0FFF =
    // 4095, and 5D 00 as 93. The two 0xEE bytes lie past the thirteen that belong to the record
    // and must not show up in any field.
    const uint8_t payload[] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x0F,
                               0x5D, 0x00, 0x01, 0x02, 0x07, 0xEE, 0xEE};
    const lunvex_exposure_config config = proto::exposure_config_from_payload(payload);
    EXPECT_EQ(config.exposure_ms, 0x12345678u);
    EXPECT_EQ(config.exposure_delay_ms, 0xABCDu);
    EXPECT_EQ(config.black_level, 4095u);
    EXPECT_EQ(config.gain, 93u);
    EXPECT_EQ(config.gain_flag, 1u);
    EXPECT_EQ(config.exposure_speed, 2u);
    EXPECT_EQ(config.exposure_state, 7u);
}

TEST(ExposureConfigCodec, RequestIsTheFirstTwelveBytesWithoutTheState) {
    // Each field gets a different value so that a swapped pair shows. 4464 is 0x1170 and goes out
    // as 70 11; 2755 is 0x0AC3 and goes out as C3 0A. The state 9 has no byte in the expected
    // request, because it is the thirteenth byte and is only ever read in these tests.
    lunvex_exposure_config config{};
    config.exposure_ms = 100;
    config.exposure_delay_ms = 4464;
    config.black_level = 0x0123;
    config.gain = 2755;
    config.gain_flag = 0;
    config.exposure_speed = 1;
    config.exposure_state = 9;
    const proto::ExposureRequest expected = {0x64, 0x00, 0x00, 0x00, 0x70, 0x11,
                                             0x23, 0x01, 0xC3, 0x0A, 0x00, 0x01};
    EXPECT_EQ(proto::exposure_request(config), expected);
}

struct MillisecondsCase {
    double seconds;
    int32_t milliseconds;
};

TEST(MillisecondsFromSeconds, RoundsHalfAwayFromZeroAndSaturates) {
    // The value is scaled to milliseconds, rounded, and only then limited. 1.2345 s is 1234.5 ms
    // and becomes 1235, while 0.0004 s is 0.4 ms and becomes 0. 2147483.6474 s still rounds down
    // to the largest int32_t, whereas 2147483.6476 s rounds past it and has to be clamped. NaN has
    // no nearest limit and is expected as 0.
    const MillisecondsCase cases[] = {
        {0.1, 100},
        {0.0005, 1},
        {-0.0005, -1},
        {0.0004, 0},
        {1.2345, 1235},
        {70.0, 70000},
        {-0.001, -1},
        {0.0, 0},
        {2147483.647, kMax},
        {2147483.6474, kMax},
        {2147483.6476, kMax},  // rounds to 2^31: one past the range
        {-2147483.648, kMin},
        {-2147483.6486, kMin},
        {1e300, kMax},
        {-1e300, kMin},
        {kInf, kMax},
        {-kInf, kMin},
        {kNaN, 0},
        {-kNaN, 0},
        {std::numeric_limits<double>::denorm_min(), 0},
    };
    for (const MillisecondsCase& c : cases) {
        EXPECT_EQ(proto::milliseconds_from_seconds(c.seconds), c.milliseconds) << c.seconds;
    }
}

// One pair of arguments and the status expected for it, 0 meaning accepted.
struct ArgumentCase {
    uint32_t speed;
    double seconds;
    int32_t status;
};

TEST(ExposureArguments, SpeedZeroAloneRequiresAtLeastATenthOfASecond) {
    // The limit for speed 0 applies to the seconds as given, not to the rounded milliseconds:
    // 0.0999999 s would round to 100 ms and is still refused. NaN is refused too, so the check has
    // to be one that NaN fails, such as "not at least 0.1". Speeds 1 and 2 take any time, even NaN
    // or a negative one, and speeds from 3 up are invalid whatever the time.
    const ArgumentCase cases[] = {
        {0, 0.05, LUNVEX_EREFUSED},
        {0, 0.0999999, LUNVEX_EREFUSED},
        {0, -1.0, LUNVEX_EREFUSED},
        {0, kNaN, LUNVEX_EREFUSED},
        {0, 0.1, 0},
        {0, kInf, 0},
        {1, 0.0, 0},
        {1, -5.0, 0},
        {1, kNaN, 0},
        {2, 1e300, 0},
        {3, 0.1, LUNVEX_EINVAL},
        {3, 0.05, LUNVEX_EINVAL},  // the speed is judged before the time
        {0xFFFFFFFFu, 0.1, LUNVEX_EINVAL},
    };
    for (const ArgumentCase& c : cases) {
        EXPECT_EQ(proto::check_exposure_arguments(c.speed, c.seconds), c.status)
            << "speed " << c.speed << " time " << c.seconds;
    }
}

TEST(ApplyExposure, ReplacesTimeDelayAndSpeedOnly) {
    struct Case {
        double exposure_seconds;
        double delay_seconds;
        uint32_t exposure_ms;
        uint16_t delay_ms;
    };
    // Both times go through the saturating conversion and are then stored as raw bits. 70 s is
    // 70000 ms, and 70000 - 65536 = 4464 remains in the 16-bit delay. Saturation comes before the
    // cut: 1e300 becomes 0x7FFFFFFF, whose low half is 0xFFFF, and -1e300 becomes 0x80000000,
    // whose low half is 0.
    const Case cases[] = {
        {0.1, 0.0, 100, 0},
        {1.2345, 70.0, 1235, 4464},        // the delay keeps its low 16 bits
        {-0.001, 65.536, 0xFFFFFFFFu, 0},  // two's complement; 65,536 wraps to 0
        {1.0, -0.001, 1000, 0xFFFF},
        {kNaN, kNaN, 0, 0},
        {1e300, 1e300, 0x7FFFFFFFu, 0xFFFF},
        {-1e300, -1e300, 0x80000000u, 0x0000},
    };
    for (const Case& c : cases) {
        lunvex_exposure_config config{};
        // The time and the speed start at values that no row expects afterwards, so a field that
        // was not written shows up. The black level, gain, flag and state start nonzero so that
        // clearing them would show as well.
        config.exposure_ms = 7;
        config.black_level = 321;
        config.gain = 93;
        config.gain_flag = 1;
        config.exposure_speed = 0;
        config.exposure_state = 4;
        proto::apply_exposure(config, 2, c.exposure_seconds, c.delay_seconds);
        EXPECT_EQ(config.exposure_ms, c.exposure_ms) << c.exposure_seconds;
        EXPECT_EQ(config.exposure_delay_ms, c.delay_ms) << c.delay_seconds;
        EXPECT_EQ(config.exposure_speed, 2u);
        EXPECT_EQ(config.black_level, 321u);
        EXPECT_EQ(config.gain, 93u);
        EXPECT_EQ(config.gain_flag, 1u);
        EXPECT_EQ(config.exposure_state, 4u);
    }
}

// The check values of the gain codes, read both ways: the library's encoding and the header's
// inverse (lunvex_gain_tenths_db, which the tool, the INDI driver and the simulator use).
TEST(GainCodes, MatchTheCheckValuesBothWays) {
    struct Case {
        uint16_t tenths;
        uint8_t flag;
        uint16_t gain;
    };
    // Up to 97 tenths the flag stays 0 and the code carries the whole gain. From 98 on the flag
    // stands for 9.8 dB and the code carries only the rest: 100 leaves 2 tenths, and 4095 * (1 -
    // 10^(-2/200)) is about 93.2, hence 93.
    const Case cases[] = {
        {0, 0, 0},  {1, 0, 47},   {10, 0, 445},   {50, 0, 1792},  {97, 0, 2755},
        {98, 1, 0}, {100, 1, 93}, {200, 1, 2830}, {298, 1, 3686}, {360, 1, 3894},
    };
    for (const Case& c : cases) {
        const proto::GainSetting setting = proto::gain_setting(c.tenths);
        EXPECT_EQ(setting.gain_flag, c.flag) << c.tenths;
        EXPECT_EQ(setting.gain, c.gain) << c.tenths;
        EXPECT_EQ(std::lround(lunvex_gain_tenths_db(c.gain, c.flag)), c.tenths) << c.tenths;
    }
}

// What the setter never writes still reads as a finite gain: a full register (an infinite
// gain by the formula) as the largest short of it, and the flag adds its 9.8 dB to anything.
TEST(GainCodes, RegistersBeyondTheSetterReadAsFiniteGains) {
    struct Case {
        uint16_t gain;
        uint8_t flag;
        long tenths;
    };
    // Code 4094 leaves 1/4095 of the range, and 200 * log10(4095) is about 722.4 tenths, which is
    // the ceiling that 4095 and 65535 also read as. With the flag it becomes about 820.4. The pair
    // 2755 with flag 1 reads as 97 + 98 = 195, although the setter would encode 195 the same way
    // only from its own split.
    const Case cases[] = {{4030, 0, 360},  {4094, 0, 722},  {4095, 0, 722},
                          {65535, 0, 722}, {65535, 1, 820}, {2755, 1, 195}};
    for (const Case& c : cases) {
        const double tenths = lunvex_gain_tenths_db(c.gain, c.flag);
        EXPECT_TRUE(std::isfinite(tenths)) << c.gain;
        EXPECT_EQ(std::lround(tenths), c.tenths) << c.gain << " flag " << +c.flag;
    }
}

// Every gain the setter takes reads back as itself, to the tenth.
TEST(GainCodes, EveryAcceptedGainReadsBackAsItself) {
    // The counter is 16 bits wide, so the maximum has to stay below 65535 or the loop would never
    // end.
    for (uint16_t tenths = 0; tenths <= LUNVEX_GAIN_TENTHS_DB_MAX; ++tenths) {
        const proto::GainSetting setting = proto::gain_setting(tenths);
        EXPECT_EQ(std::lround(lunvex_gain_tenths_db(setting.gain, setting.gain_flag)), tenths);
    }
}

// The single-precision evaluation must agree with the formula evaluated in double precision
// for every accepted gain. 298 (x = 200) is an exact halfway case, 3685.5, that has to round
// up in both.
TEST(GainSetting, SinglePrecisionAgreesWithDoubleEvaluationForEveryAcceptedGain) {
    for (int tenths = 0; tenths <= 360; ++tenths) {
        const int flag = tenths >= 98 ? 1 : 0;
        // The split at 98 is repeated here on purpose instead of being taken from the setting, so
        // that a wrong flag in the codec cannot also shift the reference value.
        const double x = flag != 0 ? tenths - 98 : tenths;
        const double exact = std::round(4095.0 * (1.0 - std::pow(10.0, -x / 200.0)));
        const proto::GainSetting setting = proto::gain_setting(static_cast<uint16_t>(tenths));
        EXPECT_EQ(setting.gain_flag, flag) << tenths;
        EXPECT_EQ(static_cast<double>(setting.gain), exact) << tenths;
    }
}

}  // namespace

// The exposure rule with literal times: what the camera is set to, and the words of each note
// and refusal (the Python package's mirror is compared with this rule in its own tests).
#include "exposure_rule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lunvex::rules {
namespace {

// One call of the rule and all it must return. `text` is empty for an exact fit; otherwise it is
// compared word for word, so rewording a message means changing its rows here.
struct Case {
    double seconds;
    uint32_t speed;
    ExposureFit fit;
    uint32_t exposure_ms;
    const char* text;
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The rows sit close to the edges on purpose. 0.0005 s is half a millisecond and goes up to 1,
// while 0.0004 s would round to 0, a bias frame nobody asked for, and is refused. At the top,
// 86400.0004 s rounds down to the limit and passes, but 86400.0005 s would round to 86,400,001 ms
// and is refused.
const Case kCases[] = {
    {0.1, 1, ExposureFit::Exact, 100, ""},
    {0.25, 2, ExposureFit::Exact, 250, ""},
    {0, 1, ExposureFit::Exact, 0, ""},
    {-0.0, 2, ExposureFit::Exact, 0, ""},
    {86400, 1, ExposureFit::Exact, 86'400'000, ""},
    {0.0015, 1, ExposureFit::Rounded, 2,
     "0.0015 s is taken as 0.002 s: the camera sets exposures in whole milliseconds"},
    {0.0005, 2, ExposureFit::Rounded, 1,
     "0.0005 s is taken as 0.001 s: the camera sets exposures in whole milliseconds"},
    {1.2345, 1, ExposureFit::Rounded, 1235,
     "1.2345 s is taken as 1.235 s: the camera sets exposures in whole milliseconds"},
    {0.0104, 1, ExposureFit::Rounded, 10,
     "0.0104 s is taken as 0.01 s: the camera sets exposures in whole milliseconds"},
    {86400.0004, 1, ExposureFit::Rounded, 86'400'000,
     "86400.0004 s is taken as 86400 s: the camera sets exposures in whole milliseconds"},
    {0.0004, 1, ExposureFit::Refused, 0,
     "0.0004 s lies between the camera's exposures of 0 s (a bias frame) and 0.001 s; give one "
     "of them"},
    {1e-7, 2, ExposureFit::Refused, 0,
     "0.0000001 s lies between the camera's exposures of 0 s (a bias frame) and 0.001 s; give "
     "one of them"},
    {-1, 1, ExposureFit::Refused, 0, "-1 s is below 0 s, the shortest exposure (a bias frame)"},
    {86400.0005, 1, ExposureFit::Refused, 0, "86400.0005 s is above 86400 s, the longest exposure"},
    {1e9, 2, ExposureFit::Refused, 0, "1000000000 s is above 86400 s, the longest exposure"},
    {1e300, 1, ExposureFit::Refused, 0, "1e+300 s is above 86400 s, the longest exposure"},
    {1e-300, 1, ExposureFit::Refused, 0,
     "1e-300 s lies between the camera's exposures of 0 s (a bias frame) and 0.001 s; give one "
     "of them"},
    {kNan, 1, ExposureFit::Refused, 0, "nan s is no exposure time"},
    {kInf, 1, ExposureFit::Refused, 0, "inf s is no exposure time"},
    {-kInf, 1, ExposureFit::Refused, 0, "-inf s is no exposure time"},
    // Speed 0 has its own minimum; halfway to it rounds up to it.
    {0.1, 0, ExposureFit::Exact, 100, ""},
    {0.0996, 0, ExposureFit::Rounded, 100,
     "0.0996 s is taken as 0.1 s: the camera sets exposures in whole milliseconds"},
    {0.05, 0, ExposureFit::Refused, 0,
     "0.05 s is below 0.1 s, the shortest exposure at exposure speed 0"},
    {0, 0, ExposureFit::Refused, 0,
     "0 s is below 0.1 s, the shortest exposure at exposure speed 0"},
};

TEST(ExposureRule, SetsTheCameraToWholeMillisecondsAndSaysWhenItRoundsOrRefuses) {
    for (const Case& c : kCases) {
        // The expectations below do not stop the loop, so each failure has to name the row it came
        // from.
        SCOPED_TRACE(testing::Message() << c.seconds << " s at speed " << c.speed);
        const ExposureChoice choice = choose_exposure(c.seconds, c.speed);
        EXPECT_EQ(choice.fit, c.fit);
        EXPECT_EQ(choice.exposure_ms, c.exposure_ms);
        EXPECT_EQ(choice.text, c.text);
        // Expects the flag on every refused row at speed 0, which holds because the table's
        // refusals at that speed are all for times below the minimum. A row refused there for
        // another reason, such as nan, would need a column of its own.
        EXPECT_EQ(choice.below_speed0_minimum, c.fit == ExposureFit::Refused && c.speed == 0);
        // What is passed to the library rounds back to the same milliseconds there.
        EXPECT_EQ(std::lround(choice.seconds() * 1000.0), c.exposure_ms);
    }
}

// Trailing zeros and a bare decimal point are dropped, so 1500 gives "1.5" and 86,400,000 gives
// "86400", while the zeros after the point stay in "0.002". The last case is the largest 32-bit
// value, far above the longest exposure, and must come out with all its digits.
TEST(ExposureRule, WritesMillisecondsAsTheShortestDecimalSeconds) {
    const std::pair<uint32_t, const char*> cases[] = {{0, "0"},
                                                      {2, "0.002"},
                                                      {10, "0.01"},
                                                      {1500, "1.5"},
                                                      {1235, "1.235"},
                                                      {86'400'000, "86400"},
                                                      {4'294'967'295u, "4294967.295"}};
    for (const auto& [milliseconds, text] : cases) EXPECT_EQ(seconds_text(milliseconds), text);
}

}  // namespace
}  // namespace lunvex::rules

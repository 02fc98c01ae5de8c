// What the page may ask, in literal form texts and queries: each control with its ranges and
// the refusals that keep a bad value from the camera, tiles held to the frame, recordings and
// the page's window message.
#include "view_requests.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "LunvexClient.h"

namespace lunvex::view {
namespace {

// Exercises the parsers that stand between the page's text and the rest of the viewer. Each takes
// the raw text and gives either a typed value or nothing, and for controls, tiles and recordings a
// problem text says why. The tests first take accepted inputs and compare the typed fields, then
// go through tables of inputs that must give no value. Limits are probed on both sides where an
// off-by-one or an overflow would matter.
TEST(ControlForms, GiveTheControlWithItsValues) {
    auto control = [](const char* text) {
        const ControlOrProblem c = parse_control(text);
        EXPECT_TRUE(c.control) << text << ": " << c.problem;
        // A refused text is reported above and then replaced by a default Control, so the lambda
        // always has something to return. If that holds another alternative than the one asked
        // for, std::get throws and the test fails there.
        return c.control.value_or(Control{});
    };
    EXPECT_EQ(std::get<SetExposure>(control("exposure=0.5")).exposure_ms, 500U);
    // Exposure arrives in seconds and is kept in whole milliseconds: 0.0015 s is 1.5 ms, rounded
    // to 2. The note carries the value really used, so a changed request is not silent.
    const SetExposure rounded = std::get<SetExposure>(control("exposure=0.0015"));
    EXPECT_EQ(rounded.exposure_ms, 2U);
    EXPECT_NE(rounded.note.find("0.002 s"), std::string::npos);
    EXPECT_EQ(std::get<SetExposure>(control("exposure=0")).exposure_ms, 0U);
    EXPECT_EQ(std::get<SetMode>(control("mode=fast")).speed, Speed::Fast);
    // The qualifier is needed: a test body is a member of a class derived from testing::Test,
    // whose own Run would be found first.
    EXPECT_TRUE(std::get<view::Run>(control("run=start")).start);
    EXPECT_FALSE(std::get<view::Run>(control("run=stop")).start);
    // Gain is kept in tenths of a dB: 12.34 dB is 123.4 tenths, held as 123.
    EXPECT_EQ(std::get<SetGain>(control("gain=12.34")).tenths, 123);
    EXPECT_EQ(std::get<SetGain>(control("gain=36")).tenths, 360);
    EXPECT_EQ(std::get<SetOffset>(control("offset=4095")).level, 4095);
    const SetCooling on = std::get<SetCooling>(control("cooling=on&set_point=-20"));
    EXPECT_TRUE(on.on);
    EXPECT_EQ(on.set_point_c, -20);
    EXPECT_FALSE(std::get<SetCooling>(control("cooling=off")).on);
    const SetStretch linear = std::get<SetStretch>(control("stretch=linear&low=100&high=4000"));
    EXPECT_EQ(linear.kind, StretchKind::Linear);
    EXPECT_EQ(linear.levels.low, 100);
    EXPECT_EQ(linear.levels.high, 4000);
    EXPECT_EQ(std::get<SetStretch>(control("stretch=auto")).kind, StretchKind::Automatic);
    // A region that starts inside the frame but runs past it is cut, not refused: 9576 - 9500
    // leaves 76 columns and 6380 - 6300 leaves 80 rows.
    EXPECT_EQ(std::get<SetRegion>(control("region=9500,6300,500,500")).region,
              (Rect{9500, 6300, 76, 80}));
    // Clearing the region is a valid control whose region is empty, which differs from a refusal,
    // where there is no control at all.
    EXPECT_FALSE(std::get<SetRegion>(control("region=none")).region);
}

TEST(ControlForms, RefuseBadValuesInWords) {
    // The words are only a part of the expected problem, looked up with find. Among the gains, nan
    // fails every comparison, so a check written as below 0 or above 36 would let it pass, and
    // 1e400 is beyond a double. The region at x 9576 starts one past the last column, so cutting
    // it would leave nothing.
    const struct {
        const char* text;
        const char* words;
    } cases[] = {
        {"", "no control given"},
        {"colour=red", "no control given"},
        {"gain=36.1", "gain must be 0 to 36 dB"},
        {"gain=-1", "gain must be 0 to 36 dB"},
        {"gain=nan", "gain must be 0 to 36 dB"},
        {"gain=1e400", "gain must be 0 to 36 dB"},
        {"gain=12&gain=13", "gain is given more than once"},
        {"gain=12&offset=3", "one control a request"},
        {"offset=4096", "offset must be a whole number, 0 to 4095"},
        {"offset=1.5", "offset must be a whole number"},
        {"exposure=abc", "exposure must be a number of seconds"},
        {"exposure=0.0001", "exposure"},
        {"exposure=-1", "exposure"},
        {"mode=slow", "mode must be normal or fast"},
        {"run=go", "run must be start or stop"},
        {"cooling=on", "set_point must be a whole number"},
        {"cooling=on&set_point=21", "set_point must be"},
        {"cooling=on&set_point=-5.5", "set_point must be"},
        {"cooling=maybe", "cooling must be on or off"},
        {"stretch=linear&low=5000&high=100", "low below high"},
        {"stretch=log", "low and high"},
        {"stretch=gamma", "stretch must be auto, linear, log or asinh"},
        {"region=1,2,3", "region must be x,y,width,height"},
        {"region=1,2,3,4,5", "region must be x,y,width,height"},
        {"region=9576,0,10,10", "outside the frame"},
        {"region=0,0,2,100", "too small"},
        {"region=-1,0,10,10", "whole pixels"},
        {"gain=%zz", "not well formed"},
    };
    for (const auto& c : cases) {
        const ControlOrProblem got = parse_control(c.text);
        EXPECT_FALSE(got.control) << c.text;
        EXPECT_NE(got.problem.find(c.words), std::string::npos)
            << c.text << ": \"" << got.problem << "\"";
    }
}

// Unlike a region, a tile that runs over the edge is refused, not cut. The first one ends exactly
// on it: 9320 + 256 = 9576 and 6124 + 256 = 6380.
TEST(TileQueries, AreHeldToTheFrameAndTheLargestTile) {
    const TileOrProblem good = parse_tile("frame=7&x=9320&y=6124&w=256&h=256", 9576, 6380);
    ASSERT_TRUE(good.tile) << good.problem;
    EXPECT_EQ(good.tile->frame, 7U);
    EXPECT_EQ(good.tile->rect, (Rect{9320, 6124, 256, 256}));
    EXPECT_TRUE(parse_tile("frame=1&x=0&y=0&w=1024&h=1", 9576, 6380).tile);
    // At x 9321 the tile ends at 9577, one column too far. At x 4294967295 a 32-bit sum with width
    // 2 wraps round to 1 and would seem to fit, so the check must not rely on such a sum.
    for (const char* bad :
         {"frame=1&x=9321&y=0&w=256&h=1", "frame=1&x=0&y=6380&w=1&h=1",
          "frame=1&x=0&y=0&w=1025&h=1", "frame=1&x=0&y=0&w=0&h=1", "frame=1&x=0&y=0&w=1",
          "x=0&y=0&w=1&h=1", "frame=-1&x=0&y=0&w=1&h=1", "frame=1&x=4294967295&y=0&w=2&h=1",
          "frame=1&frame=2&x=0&y=0&w=1&h=1", "frame=1&x=1e3&y=0&w=1&h=1"}) {
        const TileOrProblem t = parse_tile(bad, 9576, 6380);
        EXPECT_FALSE(t.tile) << bad;
        EXPECT_FALSE(t.problem.empty()) << bad;
    }
}

TEST(RecordAndWindow, TakeOnlyTheirRanges) {
    std::string problem;
    EXPECT_EQ(parse_record("frames=5", problem), 5U);
    for (const char* bad : {"frames=0", "frames=10001", "frames=", "", "frames=2x"}) {
        // Emptied each time, or the message of an earlier refusal could pass for this one.
        problem.clear();
        EXPECT_FALSE(parse_record(bad, problem)) << bad;
        EXPECT_EQ(problem, "frames must be a whole number, 1 to 10000") << bad;
    }
    const auto window = parse_window(R"({"window": [1600, 1100]})");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 1600U);
    // Both sides must be present, whole and in range: 63 is too small and 99999 too large. Text
    // that is not JSON gives no value either.
    for (const char* bad :
         {R"({"window": [63, 1100]})", R"({"window": [1600]})", R"({"window": [1600.5, 1100]})",
          R"({"window": "big"})", "[1,2]", "{not json", R"({"window": [1600, 99999]})"}) {
        EXPECT_FALSE(parse_window(bad)) << bad;
    }
}

}  // namespace
}  // namespace lunvex::view

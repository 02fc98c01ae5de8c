// The stretches against values worked out by hand: the midtones transfer function's fixed
// points, the automatic stretch's shadows and its median at a quarter of the screen, and the
// tables of the four stretches at chosen counts.
#include "screen_stretch.hpp"

#include <gtest/gtest.h>

namespace lunvex::view {
namespace {

// Checks the functions that turn 16-bit counts into screen brightness. automatic_levels takes the
// median and deviation of a frame and gives Levels, stretched maps one count through them to a
// value from 0 to 1, and build_table does so for the table's counts, scaled to 0 to 255. The tests
// follow that path with one frame's figures, then feed hand-made Levels to the other stretches and
// check the names that select them.
TEST(Midtones, KeepsTheEndsAndSendsTheBalanceToHalf) {
    for (const double m : {0.01, 0.25, 0.5, 0.9}) {
        EXPECT_DOUBLE_EQ(midtones(m, 0), 0) << m;
        EXPECT_DOUBLE_EQ(midtones(m, 1), 1) << m;
        EXPECT_NEAR(midtones(m, m), 0.5, 1e-12) << m;
    }
    EXPECT_NEAR(midtones(0.5, 0.3), 0.3, 1e-12);  // 0.5 changes nothing
    EXPECT_DOUBLE_EQ(midtones(0.2, -0.5), 0);
    EXPECT_DOUBLE_EQ(midtones(0.2, 1.5), 1);
}

TEST(AutomaticStretch, ClipsShadowsAtTheMadAndPutsTheMedianAtAQuarter) {
    Figures f;
    f.median = 1000;
    f.mad = 1.4826 * 20;
    const Levels levels = automatic_levels(f);
    EXPECT_NEAR(levels.low, 1000 - 2.8 * 1.4826 * 20, 1e-6);  // 916.97
    EXPECT_EQ(levels.high, 65535);
    // The median lies x = 83.03 / 64618.03 = 0.0012849 of the way from low to high, and the
    // balance that lifts x to a quarter is 3x / (2x + 1) = 0.0038447.
    EXPECT_NEAR(levels.midtone, 0.0038447, 1e-6);
    EXPECT_NEAR(stretched(StretchKind::Automatic, levels, 1000), 0.25, 1e-9);
    StretchTable table;
    build_table(StretchKind::Automatic, levels, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[916], 0);
    EXPECT_EQ(table[1000], 64);  // 0.25 * 255 = 63.75
    EXPECT_EQ(table[65535], 255);
    // A brighter count must never show darker than the one below it. ASSERT stops at the first
    // break instead of reporting thousands.
    for (size_t v = 1; v < table.size(); ++v) ASSERT_GE(table[v], table[v - 1]) << v;
}

TEST(AutomaticStretch, AFlatFrameOrOneAtZeroStaysDefined) {
    Figures flat;
    flat.median = 500;
    flat.mad = 0;
    const Levels a = automatic_levels(flat);
    // With no deviation the usual formula would put low on the median itself, where x is 0 and no
    // balance can lift it to a quarter. With low at 0, x is 500 / 65535.
    EXPECT_EQ(a.low, 0);
    EXPECT_NEAR(stretched(StretchKind::Automatic, a, 500), 0.25, 1e-9);
    Figures black;  // median 0: nothing above the shadows to balance
    const Levels b = automatic_levels(black);
    EXPECT_EQ(b.midtone, 0.5);
    EXPECT_EQ(stretched(StretchKind::Automatic, b, 0), 0);
}

// The count 2000 is halfway, x = 0.5: the log value equals ln(1 + 1000x) / ln(1001) and the asinh
// value asinh(10x) / asinh(10).
TEST(ChosenStretches, MapTheirLevelsAndCurveBetween) {
    const Levels levels{1000, 3000, 0.5};
    struct Case {
        StretchKind kind;
        double value, expected;
    } cases[] = {
        {StretchKind::Linear, 500, 0},       {StretchKind::Linear, 2000, 0.5},
        {StretchKind::Linear, 9000, 1},      {StretchKind::Log, 1000, 0},
        {StretchKind::Log, 2000, 0.899816},  {StretchKind::Log, 3000, 1},
        {StretchKind::Asinh, 2000, 0.77127}, {StretchKind::Asinh, 3000, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(stretched(c.kind, levels, c.value), c.expected, 1e-5)
            << stretch_name(c.kind) << " at " << c.value;
    }
    StretchTable table;
    build_table(StretchKind::Linear, levels, table);
    EXPECT_EQ(table[999], 0);
    // Halfway gives 127.5, which rounds up.
    EXPECT_EQ(table[2000], 128);
    EXPECT_EQ(table[3001], 255);
}

TEST(StretchNames, RoundTripAndRefuseOthers) {
    for (const StretchKind k :
         {StretchKind::Automatic, StretchKind::Linear, StretchKind::Log, StretchKind::Asinh}) {
        EXPECT_EQ(stretch_kind(stretch_name(k)), k);
    }
    // Names match by exact case, so the capital is refused.
    EXPECT_FALSE(stretch_kind("Linear"));
    EXPECT_FALSE(stretch_kind(""));
}

}  // namespace
}  // namespace lunvex::view

// The preview's list of saturated boxes, which the page marks in magenta: every flagged box in
// order, from the first box to the last, and no more than the cap on a frame saturated whole.
#include "frame_preview.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace lunvex::view {
namespace {

struct SaturatedCase {
    const char* name;
    uint32_t width, height;
    std::vector<uint32_t> at;  // pixel indices set to 65535
    bool all = false;
    std::vector<uint32_t> expected;
};

TEST(FramePreview, ListsTheSaturatedBoxesInOrderUpToTheCap) {
    std::vector<uint32_t> capped(kMostSaturatedMarks);
    std::iota(capped.begin(), capped.end(), 0U);
    const SaturatedCase cases[] = {
        {"none", 40, 3, {}, false, {}},
        // The first box, two side by side, one alone in a long gap, and the very last.
        {"scattered", 40, 3, {0, 17, 18, 77, 119}, false, {0, 17, 18, 77, 119}},
        {"saturated whole, past the cap", 1000, 300, {}, true, capped},
    };
    for (const SaturatedCase& c : cases) {
        std::vector<uint16_t> frame(size_t{c.width} * c.height, c.all ? kSaturated : 500);
        for (const uint32_t i : c.at) frame[i] = kSaturated;
        PreviewRequest request;
        request.window_width = c.width;  // one box a pixel
        request.window_height = c.height;
        request.stars = false;
        Preview preview;
        make_preview(FrameView{frame.data(), c.width, c.height, c.width}, request, preview);
        ASSERT_EQ(preview.scaled.factor, 1U) << c.name;
        EXPECT_EQ(preview.saturated, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace lunvex::view

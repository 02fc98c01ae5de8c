// The JPEG of a greyscale image decodes back to it within the loss of the quality asked for;
// an image JPEG cannot hold is refused in words.
#include "jpeg_image.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace lunvex::view {
namespace {

TEST(JpegImage, DecodesBackCloseToTheImage) {
    constexpr uint32_t w = 67, h = 33;  // not whole 8 x 8 blocks
    std::vector<uint8_t> image(w * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) image[y * w + x] = static_cast<uint8_t>(x * 3 + y);
    }
    std::string problem;
    const std::vector<uint8_t> jpeg = encode_jpeg(image.data(), w, h, 95, problem);
    ASSERT_FALSE(jpeg.empty()) << problem;
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    std::vector<uint8_t> back;
    uint32_t bw = 0, bh = 0;
    ASSERT_TRUE(decode_jpeg(jpeg, back, bw, bh));
    ASSERT_EQ(bw, w);
    ASSERT_EQ(bh, h);
    int worst = 0;
    for (size_t i = 0; i < image.size(); ++i) worst = std::max(worst, std::abs(back[i] - image[i]));
    EXPECT_LE(worst, 4);
}

TEST(JpegImage, RefusesAnEmptyImageAndBadBytes) {
    std::string problem;
    const uint8_t pixel = 0;
    EXPECT_TRUE(encode_jpeg(&pixel, 0, 5, 90, problem).empty());
    EXPECT_NE(problem.find("0 x 5"), std::string::npos);
    std::vector<uint8_t> back;
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(decode_jpeg({0xFF, 0xD8, 0x00, 0x12}, back, w, h));
}

}  // namespace
}  // namespace lunvex::view

// A greyscale image as JPEG, through libjpeg-turbo, into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lunvex::view {

// `pixels` width x height, one byte each, row after row. Empty with `problem` set on failure.
std::vector<uint8_t> encode_jpeg(const uint8_t* pixels, uint32_t width, uint32_t height,
                                 int quality, std::string& problem);

// Decodes a greyscale JPEG back (for the tests and the fuzz target's check); false on failure.
bool decode_jpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& pixels, uint32_t& width,
                 uint32_t& height);

}  // namespace lunvex::view

#include "lunvex_sim/sky_pattern.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/byte_order.hpp"
#include "protocol/pixel_format.hpp"

namespace lunvex::sim {
namespace {

using protocol::kFrameBytes;
using protocol::kFrameHeight;
using protocol::kFrameWidth;

constexpr int kStars = 4000;
constexpr uint32_t kSeed = 0x5EED5EEDu;

// A stateless integer hash: the same pixel always gets the same noise, in any thread order.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

float unit(uint32_t h) {
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Sky background: a faint gradient across the field, slightly darker towards the corners.
float background(uint32_t x, uint32_t y) {
    const float fx = static_cast<float>(x) / kFrameWidth;
    const float fy = static_cast<float>(y) / kFrameHeight;
    const float rx = fx - 0.5f;
    const float ry = fy - 0.5f;
    return 900.0f + 180.0f * fx + 120.0f * fy - 160.0f * (rx * rx + ry * ry);
}

// Read noise and shot noise: the sum of four hash bytes is close to a normal distribution.
float noise(uint32_t pixel) {
    const uint32_t h = mix(pixel ^ kSeed);
    const int sum =
        static_cast<int>((h & 0xFF) + ((h >> 8) & 0xFF) + ((h >> 16) & 0xFF) + (h >> 24)) - 510;
    return static_cast<float>(sum) * 0.15f;
}

uint16_t to_pixel(float value) {
    return static_cast<uint16_t>(std::clamp(value + 0.5f, 0.0f, 65535.0f));
}

void render_rows(uint8_t* image, uint32_t first_row, uint32_t end_row) {
    for (uint32_t y = first_row; y < end_row; ++y) {
        uint8_t* row = image + size_t{y} * kFrameWidth * 2;
        for (uint32_t x = 0; x < kFrameWidth; ++x) {
            wire::store_le<uint16_t>(row + 2 * x,
                                     to_pixel(background(x, y) + noise(y * kFrameWidth + x)));
        }
    }
}

void add_star(uint8_t* image, int star) {
    const uint32_t h1 = mix(kSeed + 3u * static_cast<uint32_t>(star));
    const uint32_t h2 = mix(h1);
    const uint32_t h3 = mix(h2);
    const float cx = unit(h1) * kFrameWidth;
    const float cy = unit(h2) * kFrameHeight;
    // Few bright stars, many faint ones; the brightest saturate as on a real sensor.
    const float peak = std::min(65000.0f, 150.0f * std::pow(unit(h3) + 0.002f, -1.4f));
    const float sigma = 1.0f + 0.8f * unit(mix(h3));
    const int radius = static_cast<int>(std::ceil(4.0f * sigma));
    const int x0 = std::max(0, static_cast<int>(cx) - radius);
    const int x1 = std::min(static_cast<int>(kFrameWidth) - 1, static_cast<int>(cx) + radius);
    const int y0 = std::max(0, static_cast<int>(cy) - radius);
    const int y1 = std::min(static_cast<int>(kFrameHeight) - 1, static_cast<int>(cy) + radius);
    const float scale = -0.5f / (sigma * sigma);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            uint8_t* pixel =
                image + (static_cast<size_t>(y) * kFrameWidth + static_cast<size_t>(x)) * 2;
            const float value = static_cast<float>(wire::load_le<uint16_t>(pixel)) +
                                peak * std::exp((dx * dx + dy * dy) * scale);
            wire::store_le<uint16_t>(pixel, to_pixel(value));
        }
    }
}

std::unique_ptr<uint8_t[]> render_base() {
    // The frame is 61 million pixels: a few threads make the first use of a simulator quick.
    auto image = std::make_unique_for_overwrite<uint8_t[]>(kFrameBytes);
    uint8_t* pixels = image.get();
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([pixels, w, workers] {
            render_rows(pixels, kFrameHeight * w / workers, kFrameHeight * (w + 1) / workers);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int star = 0; star < kStars; ++star) add_star(pixels, star);
    return image;
}

}  // namespace

const uint8_t* sky_base_image() {
    static std::once_flag once;
    static std::unique_ptr<uint8_t[]> image;
    std::call_once(once, [] { image = render_base(); });
    return image.get();
}

void stamp_bytes(uint64_t frame_number, uint8_t (&out)[kStampBytes]) {
    for (size_t i = 0; i < 4; ++i) {
        const auto part = static_cast<uint16_t>(frame_number >> (16 * i));
        wire::store_le<uint16_t>(out + 2 * i, part);
        wire::store_le<uint16_t>(out + 8 + 2 * i, static_cast<uint16_t>(~part));
    }
}

void render_expected_frame(uint64_t frame_number, uint8_t* out) {
    std::memcpy(out, sky_base_image(), kFrameBytes);
    uint8_t stamp[kStampBytes];
    stamp_bytes(frame_number, stamp);
    std::memcpy(out, stamp, kStampBytes);
}

std::optional<size_t> first_mismatch(uint64_t frame_number, const uint8_t* data) {
    uint8_t stamp[kStampBytes];
    stamp_bytes(frame_number, stamp);
    for (size_t i = 0; i < kStampBytes; ++i) {
        if (data[i] != stamp[i]) return i;
    }
    const uint8_t* base = sky_base_image();
    // Compare in large blocks first: a match costs one memcmp pass.
    constexpr size_t kBlock = 1 << 20;
    for (size_t offset = kStampBytes; offset < kFrameBytes; offset += kBlock) {
        const size_t length = std::min(kBlock, kFrameBytes - offset);
        if (std::memcmp(data + offset, base + offset, length) == 0) continue;
        for (size_t i = offset; i < offset + length; ++i) {
            if (data[i] != base[i]) return i;
        }
    }
    return std::nullopt;
}

bool frame_matches(uint64_t frame_number, const uint8_t* data) {
    return !first_mismatch(frame_number, data).has_value();
}

std::optional<uint64_t> stamped_frame_number(const uint8_t* data) {
    uint64_t number = 0;
    for (size_t i = 0; i < 4; ++i) {
        const auto part = wire::load_le<uint16_t>(data + 2 * i);
        const auto check = wire::load_le<uint16_t>(data + 8 + 2 * i);
        if (static_cast<uint16_t>(~part) != check) return std::nullopt;
        number |= uint64_t{part} << (16 * i);
    }
    return number;
}

}  // namespace lunvex::sim

// The simulator's pixel content: one sky-like base image (a faint gradient, sensor noise and a
// scatter of stars, 16-bit) rendered once per process, with the frame number stamped into its
// first eight pixels. A test that received a frame can tell which frame it was and whether
// every byte arrived where it belongs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lunvex::sim {

// Pixels 0 to 3 hold the frame number (16 bits each, least significant first), pixels 4 to 7
// their complement, so that a stamp is recognisable in arbitrary data.
constexpr size_t kStampPixels = 8;
constexpr size_t kStampBytes = kStampPixels * 2;

// The base image, kFrameBytes long; rendered on first use (thread-safe), never freed.
const uint8_t* sky_base_image();

// The stamp bytes of a frame number.
void stamp_bytes(uint64_t frame_number, uint8_t (&out)[kStampBytes]);

// Writes the frame the simulator sends as `frame_number` into `out` (kFrameBytes bytes).
void render_expected_frame(uint64_t frame_number, uint8_t* out);

// True when `data` (kFrameBytes bytes) is exactly frame `frame_number`.
bool frame_matches(uint64_t frame_number, const uint8_t* data);

// The frame number stamped into `data` (at least kStampBytes bytes), or nothing when the
// first pixels carry no valid stamp.
std::optional<uint64_t> stamped_frame_number(const uint8_t* data);

// The first byte offset at which `data` differs from frame `frame_number`, or nothing.
std::optional<size_t> first_mismatch(uint64_t frame_number, const uint8_t* data);

}  // namespace lunvex::sim

// The simulator's pixel content: an image of the scene of sky_model.hpp under the camera's
// state, with a stamp in the first pixels. Pixels 0 to 7 hold the frame number (16 bits each,
// least significant first) and pixels 4 to 7 its complement, so that a stamp is recognisable
// in arbitrary data; the pixels after them describe the scene and the sensor state the frame
// was rendered from, with a check value. A test that received a frame can thereby tell which
// frame it was and render it again to see whether every byte arrived where it belongs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "lunvex_sim/sky_model.hpp"

namespace lunvex::sim {

constexpr size_t kStampPixels = 8;
constexpr size_t kStampBytes = kStampPixels * 2;
constexpr size_t kSceneStampBytes = 40;  // after the frame number: scene, state, check value
constexpr size_t kFullStampBytes = kStampBytes + kSceneStampBytes;

// Everything a frame is rendered from.
struct FrameStamp {
    uint64_t frame_number = 0;
    SkyOptions scene;
    SensorState sensor;

    bool operator==(const FrameStamp&) const = default;
};

// The frame number's stamp bytes.
void stamp_bytes(uint64_t frame_number, uint8_t (&out)[kStampBytes]);
// The whole stamp: frame number, scene and state.
void full_stamp_bytes(const FrameStamp& stamp, uint8_t (&out)[kFullStampBytes]);

// The frame number stamped into `data` (at least kStampBytes bytes), or nothing when the
// first pixels carry no valid stamp.
std::optional<uint64_t> stamped_frame_number(const uint8_t* data);
// The whole stamp of `data` (at least kFullStampBytes bytes), or nothing when it is not valid.
std::optional<FrameStamp> read_stamp(const uint8_t* data);

// Writes the frame `stamp` describes into `out` (kFrameBytes bytes).
void render_frame(const FrameStamp& stamp, uint8_t* out);
// Writes `length` bytes of that frame, from byte `offset` on (both even), into `out`.
void render_frame_bytes(const FrameStamp& stamp, size_t offset, size_t length, uint8_t* out);

// The first byte offset at which `data` (kFrameBytes bytes) differs from the frame that the
// simulator sends as `frame_number` from the scene and state stamped into `data`, or nothing.
std::optional<size_t> first_mismatch(uint64_t frame_number, const uint8_t* data);
// True when `data` is exactly that frame.
bool frame_matches(uint64_t frame_number, const uint8_t* data);

}  // namespace lunvex::sim

// The pixel channel's datagrams. A frame travels as 14,916 datagrams, strictly in order: the
// first carries a 32-byte header (with the frame's timestamp) and 8176 pixel bytes, each middle
// one a 16-byte header and 8192 pixel bytes, the last a 16-byte header and 6096 pixel bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LunvexClientExtensions.h"

namespace lunvex::protocol {

constexpr uint16_t kPixelCameraPort = 2137;
constexpr uint16_t kPixelHostPort = 2138;

constexpr uint32_t kFrameWidth = LUNVEX_FRAME_WIDTH;
constexpr uint32_t kFrameHeight = LUNVEX_FRAME_HEIGHT;
constexpr size_t kFrameBytes = size_t{kFrameWidth} * kFrameHeight * 2;  // 122,189,760
constexpr size_t kFramePixels = size_t{kFrameWidth} * kFrameHeight;     // 61,094,880
constexpr int kRingSlots = LUNVEX_FRAME_SLOTS;

constexpr uint32_t kDatagramsPerFrame = LUNVEX_FRAME_DATAGRAMS;
constexpr uint32_t kLastIndex = kDatagramsPerFrame - 1;  // 14915

constexpr size_t kIndexOffset = 4;
constexpr size_t kTimestampOffset = 16;
constexpr size_t kFirstHeaderSize = 32;
constexpr size_t kHeaderSize = 16;
constexpr size_t kFirstPayload = 8176;
constexpr size_t kMiddlePayload = 8192;
constexpr size_t kLastPayload = 6096;
constexpr size_t kFirstDatagramSize = kFirstHeaderSize + kFirstPayload;  // 8208
constexpr size_t kMiddleDatagramSize = kHeaderSize + kMiddlePayload;     // 8208
constexpr size_t kLastDatagramSize = kHeaderSize + kLastPayload;         // 6112
constexpr size_t kMaxDatagram = 9000;  // longer datagrams are not pixel data

static_assert(kFirstPayload + (kDatagramsPerFrame - 2) * kMiddlePayload + kLastPayload ==
              kFrameBytes);
static_assert(kFrameBytes == LUNVEX_FRAME_BYTES && kFramePixels == LUNVEX_FRAME_PIXELS);

// Where the pixel bytes of datagram `index` start in the frame.
constexpr size_t frame_offset_of(uint32_t index) {
    return index == 0 ? 0 : kFirstPayload + size_t{index - 1} * kMiddlePayload;
}
constexpr size_t payload_size_of(uint32_t index) {
    return index == 0 ? kFirstPayload : (index == kLastIndex ? kLastPayload : kMiddlePayload);
}
constexpr size_t header_size_of(uint32_t index) {
    return index == 0 ? kFirstHeaderSize : kHeaderSize;
}

}  // namespace lunvex::protocol

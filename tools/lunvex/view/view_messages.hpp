// The messages the view sends to its pages. A preview is one binary WebSocket message, so that
// the server's newest-replaces-unsent queue never parts its figures from its image:
//   "LVP1", u32 length of the JSON, the JSON, u32 count of saturated boxes, their indices
//   (u32 each, row after row of the scaled image), then the JPEG to the end; little-endian.
#pragma once

#include <cstdint>
#include <string>

#include "frame_preview.hpp"

namespace lunvex::view {

constexpr uint32_t kHistogramBins = 512;
constexpr size_t kStarsListed = 100;

// How long a preview took: from the library's announcement of its frame to the message ready,
// and the processor time of making it.
struct PreviewTimes {
    double ready_ms = 0;
    double cpu_ms = 0;
};

std::string preview_message(const Preview& preview, uint64_t number, uint64_t timestamp_us,
                            const PreviewTimes& times);

// The JSON part of a preview message, alone.
std::string preview_json(const Preview& preview, uint64_t number, uint64_t timestamp_us,
                         const PreviewTimes& times);

}  // namespace lunvex::view

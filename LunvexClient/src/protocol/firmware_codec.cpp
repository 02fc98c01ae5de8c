#include "firmware_codec.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "LunvexClient.h"
#include "byte_order.hpp"

namespace lunvex::protocol::firmware {

uint64_t chunk_count_of(uint64_t image_size) {
    return image_size / kChunkSize + (image_size % kChunkSize != 0 ? 1 : 0);
}

int32_t check_image_size(uint64_t image_size) {
    if (image_size == 0) return LUNVEX_EINVAL;
    if (chunk_count_of(image_size) > kMaxChunks) return LUNVEX_EOVERFLOW;
    return 0;
}

size_t chunk_length(uint64_t image_size, uint32_t index) {
    const uint64_t start = static_cast<uint64_t>(index) * kChunkSize;
    if (start >= image_size) return 0;
    return static_cast<size_t>(std::min<uint64_t>(kChunkSize, image_size - start));
}

std::array<uint8_t, kAnnouncementSize> announcement_payload(uint16_t chunk_count,
                                                            uint32_t image_size) {
    std::array<uint8_t, kAnnouncementSize> payload{};
    wire::store_le<uint16_t>(payload.data(), chunk_count);
    wire::store_le<uint32_t>(payload.data() + 2, image_size);
    return payload;
}

ChunkPayload chunk_payload(uint16_t index, const uint8_t* data, size_t length) {
    ChunkPayload chunk;
    const size_t n = std::min(length, kChunkSize);
    wire::store_le<uint16_t>(chunk.bytes.data(), index);
    if (n != 0) std::memcpy(chunk.bytes.data() + kChunkHeaderSize, data, n);
    chunk.length = static_cast<uint16_t>(kChunkHeaderSize + n);
    return chunk;
}

std::optional<UpdateStatus> decode_update_status(const uint8_t* payload, size_t length) {
    const wire::Reader reader(payload, length);
    if (payload == nullptr || !reader.has(0, kStatusMinimum)) return std::nullopt;
    UpdateStatus status;
    uint8_t flags = 0;
    reader.read(0, flags);
    reader.read(1, status.packets_received);
    reader.read(3, status.erase_percent);
    reader.read(4, status.write_percent);
    reader.read(5, status.verify_percent);
    status.enabled = (flags & 0x01u) != 0;
    status.done = (flags & 0x02u) != 0;
    status.error = (flags & 0x04u) != 0;
    return status;
}

bool acknowledges(const std::optional<UpdateStatus>& status, uint16_t index) {
    return status.has_value() && status->packets_received == static_cast<uint16_t>(index + 1u);
}

FinalVerdict final_verdict(const UpdateStatus& status) {
    if (status.error) return FinalVerdict::failed;
    if (status.done) return FinalVerdict::done;
    return FinalVerdict::keep_polling;
}

bool verbose_mode_on(const char* value) {
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

ProgressLine sending_chunks_line(uint32_t chunk_number, uint32_t chunk_count) {
    const float percent = static_cast<float>(chunk_number) * 100.0f /
                          static_cast<float>(chunk_count == 0 ? 1 : chunk_count);
    ProgressLine line;
    std::snprintf(line.text.data(), line.text.size(), "\r[FW-UPD] Sending chunks: %u/%u (%.1f%%)",
                  chunk_number, chunk_count, static_cast<double>(percent));
    return line;
}

ProgressLine sending_packet_line(uint16_t index, size_t length) {
    ProgressLine line;
    std::snprintf(line.text.data(), line.text.size(), "\n[FW-UPD] sending pkt=%u len=%u\n",
                  static_cast<unsigned>(index), static_cast<unsigned>(length));
    return line;
}

ProgressLine status_line(const UpdateStatus& status) {
    ProgressLine line;
    std::snprintf(
        line.text.data(), line.text.size(),
        "\r[FW-UPDATE] enabled=%d done=%d error=%d, pkts=%u, erase=%3u%% write=%3u%% "
        "verify=%3u%%   ",
        status.enabled ? 1 : 0, status.done ? 1 : 0, status.error ? 1 : 0,
        static_cast<unsigned>(status.packets_received), static_cast<unsigned>(status.erase_percent),
        static_cast<unsigned>(status.write_percent), static_cast<unsigned>(status.verify_percent));
    return line;
}

}  // namespace lunvex::protocol::firmware

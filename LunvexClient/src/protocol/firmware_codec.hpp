// The firmware upgrade's wire formats and decisions: how an image is cut into chunks, the
// announcement and chunk payloads, the update status, the rules the upgrade applies to it and
// the progress texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "commands.hpp"

namespace lunvex::protocol::firmware {

constexpr size_t kChunkSize = 300;
constexpr uint64_t kMaxChunks = 65535;
constexpr size_t kAnnouncementSize = fixed_size(commands::kAnnounceFirmware.request);
constexpr size_t kChunkHeaderSize = 2;
constexpr size_t kStatusMinimum = commands::kReadUpdateStatus.reply_minimum;
// A chunk request is its header and one byte of the image at least, a whole chunk at most.
static_assert(commands::kSendFirmwareChunk.request.minimum == kChunkHeaderSize + 1 &&
              commands::kSendFirmwareChunk.request.maximum == kChunkHeaderSize + kChunkSize);

constexpr int kSendAttempts = 20;
constexpr int kAcknowledgePolls = 5;
constexpr unsigned kAcknowledgePauseMs = 20;
constexpr int kFinalPolls = 500;
constexpr unsigned kFinalPauseMs = 5000;

// Sizes are 64-bit throughout: a file too large for the chunk count must be refused, never
// wrapped into a small image that the camera would take as complete.
uint64_t chunk_count_of(uint64_t image_size);

// 0 when an image of this size can be sent; -22 for an empty image, -132 beyond 65,535 chunks.
int32_t check_image_size(uint64_t image_size);

// Bytes in chunk `index` of an image: 300, or the rest for the last chunk.
size_t chunk_length(uint64_t image_size, uint32_t index);

std::array<uint8_t, kAnnouncementSize> announcement_payload(uint16_t chunk_count,
                                                            uint32_t image_size);

struct ChunkPayload {
    std::array<uint8_t, kChunkHeaderSize + kChunkSize> bytes{};
    uint16_t length = 0;
};
// The index and at most 300 bytes of data; `data` may be null only when `length` is 0.
ChunkPayload chunk_payload(uint16_t index, const uint8_t* data, size_t length);

struct UpdateStatus {
    bool enabled = false;
    bool done = false;
    bool error = false;
    uint16_t packets_received = 0;
    uint8_t erase_percent = 0;
    uint8_t write_percent = 0;
    uint8_t verify_percent = 0;
};
// Empty when the reply payload is shorter than the six status bytes.
std::optional<UpdateStatus> decode_update_status(const uint8_t* payload, size_t length);

// The camera has taken chunk `index` once it counts index + 1 chunks (in 16 bits).
bool acknowledges(const std::optional<UpdateStatus>& status, uint16_t index);

enum class FinalVerdict { keep_polling, failed, done };
// The error bit wins over the done bit: a camera that reports both has not got a good image.
FinalVerdict final_verdict(const UpdateStatus& status);

// Verbose mode is on for any set, non-empty value other than exactly "0".
bool verbose_mode_on(const char* value);

// A formatted progress line; fixed storage, so that printing progress cannot fail for memory.
struct ProgressLine {
    std::array<char, 128> text{};
    const char* c_str() const { return text.data(); }
};
ProgressLine sending_chunks_line(uint32_t chunk_number, uint32_t chunk_count);
ProgressLine sending_packet_line(uint16_t index, size_t length);
ProgressLine status_line(const UpdateStatus& status);
inline constexpr char kAllChunksSentLine[] =
    "\n[FW-UPD] All chunks sent. Polling update status every 5s...\n";
inline constexpr char kDoneLine[] = "\n[FW-UPD] done=1, rebooting...\n";

}  // namespace lunvex::protocol::firmware

// The firmware upgrade's sequence, apart from the camera it talks to: preparation, the chunk
// transfer with its acknowledgements and the final polling.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "protocol/firmware_codec.hpp"

namespace lunvex::firmware {

// What the upgrade needs of a camera. Failures of the preparatory step, of status queries and
// of the reboot never end an upgrade, so those report no status.
class FirmwareLink {
public:
    virtual ~FirmwareLink() = default;
    virtual void prepare() = 0;
    virtual int32_t announce(
        const std::array<uint8_t, protocol::firmware::kAnnouncementSize>& payload) = 0;
    virtual int32_t send_chunk(const protocol::firmware::ChunkPayload& chunk) = 0;
    // Empty when the query fails or its reply is too short to be a status.
    virtual std::optional<protocol::firmware::UpdateStatus> query_status() = 0;
    virtual void pause_ms(unsigned milliseconds) = 0;
    virtual void reboot() = 0;
};

// Where the progress lines go: the status lines to `out`, all others to `err`.
struct ProgressStreams {
    FILE* out = stdout;
    FILE* err = stderr;
};

// Sends the image at `path` and sees the update through; the status of the export.
int32_t upgrade_firmware(FirmwareLink& link, const char* path, const ProgressStreams& streams);

}  // namespace lunvex::firmware

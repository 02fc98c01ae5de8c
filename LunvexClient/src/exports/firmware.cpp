// Firmware upgrade of a connected camera over the command channel.
#include "LunvexClient.h"
#include "connection/handle.hpp"
#include "exports/boundary.hpp"
#include "maintenance/firmware_upgrade.hpp"
#include "platform/clock.hpp"

namespace {

namespace fw = lunvex::protocol::firmware;

class CameraLink final : public lunvex::firmware::FirmwareLink {
public:
    explicit CameraLink(lunvex_camera* camera) : camera_(camera) {}

    void prepare() override { (void)transact(fw::kPrepareCommand, nullptr, 0); }

    int32_t announce(const std::array<uint8_t, fw::kAnnouncementSize>& payload) override {
        return transact(fw::kAnnounceCommand, payload.data(), fw::kAnnouncementSize);
    }

    int32_t send_chunk(const fw::ChunkPayload& chunk) override {
        return transact(fw::kChunkCommand, chunk.bytes.data(), chunk.length);
    }

    std::optional<fw::UpdateStatus> query_status() override {
        if (transact(fw::kStatusCommand, nullptr, 0) != 0) return std::nullopt;
        return fw::decode_update_status(reply_.payload, reply_.length);
    }

    void pause_ms(unsigned milliseconds) override { lunvex::platform::pause_ms(milliseconds); }

    // Reconnects the handle; its outcome does not change the upgrade's, which is complete.
    void reboot() override { (void)lunvex_camera_reboot(camera_); }

private:
    // A handle that is no longer connected gives -22 here without sending anything.
    int32_t transact(uint8_t command, const uint8_t* payload, size_t length) {
        return lunvex::send_command(camera_, fw::kGroup, command, payload,
                                    static_cast<uint16_t>(length), true, &reply_);
    }

    lunvex_camera* camera_;
    lunvex::Reply reply_;
};

}  // namespace

extern "C" LUNVEX_API int32_t lunvex_camera_upgrade_firmware(lunvex_camera* camera,
                                                             const char* path) try {
    if (!lunvex::is_connected(camera) || path == nullptr || path[0] == '\0') {
        return LUNVEX_EINVAL;
    }
    CameraLink link(camera);
    return lunvex::firmware::upgrade_firmware(link, path, lunvex::firmware::ProgressStreams{});
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

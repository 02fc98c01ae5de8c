// Firmware upgrade of a connected camera over the command channel.
#include "LunvexClient.h"
#include "connection/handle.hpp"
#include "exports/boundary.hpp"
#include "maintenance/firmware_upgrade.hpp"
#include "platform/clock.hpp"

namespace {

namespace fw = lunvex::protocol::firmware;
namespace commands = lunvex::commands;

class CameraLink final : public lunvex::firmware::FirmwareLink {
public:
    explicit CameraLink(lunvex_camera* camera) : camera_(camera) {}

    void prepare() override { (void)lunvex::command(camera_, commands::kPrepareFirmwareUpdate); }

    int32_t announce(const std::array<uint8_t, fw::kAnnouncementSize>& payload) override {
        return lunvex::command(camera_, commands::kAnnounceFirmware, payload);
    }

    int32_t send_chunk(const fw::ChunkPayload& chunk) override {
        return lunvex::command(camera_, commands::kSendFirmwareChunk,
                               std::span(chunk.bytes.data(), chunk.length));
    }

    std::optional<fw::UpdateStatus> query_status() override {
        lunvex::Reply reply;
        if (lunvex::query(camera_, commands::kReadUpdateStatus, reply) != 0) return std::nullopt;
        return fw::decode_update_status(reply.payload, reply.length);
    }

    void pause_ms(unsigned milliseconds) override { lunvex::platform::pause_ms(milliseconds); }

    // Reconnects the handle; its outcome does not change the upgrade's, which is complete.
    void reboot() override { (void)lunvex_camera_reboot(camera_); }

private:
    // A handle that is no longer connected gives -22 at every step without sending anything.
    lunvex_camera* camera_;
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

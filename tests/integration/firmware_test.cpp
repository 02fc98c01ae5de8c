// Firmware upgrade against the simulated camera: the bytes on the wire, the acknowledgement
// and polling rules, the outcomes, and the progress lines on the process's own streams.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LunvexClient.h"
#include "camera_fixture.hpp"
#include "captured_stream.hpp"
#include "environment.hpp"
#include "protocol/command_frame.hpp"
#include "temp_folder.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// An image file of the test's own: `size` bytes, the first ones distinct, the rest a hole.
class ImageFile {
public:
    // Sizes up to 1024 are written in full, and size 0 leaves an empty file. Anything larger gets
    // 1024 real bytes and is then stretched with zeros, so the 19 MB images cost little time or
    // memory.
    explicit ImageFile(uint64_t size)
        : folder_(make_temp_folder("lunvex_fw_image_")), path_(folder_ + "/image.bin") {
        for (uint64_t i = 0; i < size && i < 1024; ++i) {
            // The factor 13 is odd, so the pattern repeats only after 256 bytes and a chunk taken
            // from the wrong offset shows up. Byte 0 is 0xA5, byte 1 is 0xA5 ^ 0x0D = 0xA8, and
            // byte 300, the first of a second chunk, is 0x99.
            bytes_.push_back(static_cast<uint8_t>(0xA5 ^ (i * 13)));
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is resized and measured.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()),
                   static_cast<std::streamsize>(bytes_.size()));
        std::error_code error;
        if (size > 1024) std::filesystem::resize_file(path_, size, error);
        // A constructor cannot use the ASSERT macros, which return a value-less statement from the
        // function, so a bad file is recorded as a failure and the test runs on.
        if (error || std::filesystem::file_size(path_, error) != size) {
            ADD_FAILURE() << "cannot write " << path_;
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~ImageFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // The pointer is valid only while this object lives, so the image must outlast the upgrade
    // call.
    const char* path() const { return path_.c_str(); }
    // The first bytes written (at most 1024).
    const Bytes& bytes() const { return bytes_; }

private:
    // Must stay declared before path_, which is built from it; members are initialised in
    // declaration order.
    std::string folder_;
    std::string path_;
    Bytes bytes_;
};

class FirmwareTest : public SimulatedCameraTest {
protected:
    // One step per phase keeps a successful upgrade down to three status polls, and the progress
    // text expected in the reboot test depends on it.
    void configure(sim::SimulatorConfig& config) override { config.firmware_steps_per_phase = 1; }
    // The requests made by connecting are dropped, so the tests can count and index from the first
    // request of the upgrade itself.
    void SetUp() override {
        SimulatedCameraTest::SetUp();
        ASSERT_EQ(connect(), 0);
        sim_->clear_requests();
    }
    // Replaces the whole fault plan, so faults set earlier in other areas go back to their
    // defaults.
    void set_firmware_faults(sim::FirmwareFaults faults) {
        sim::FaultPlan plan;
        plan.firmware = faults;
        sim_->set_fault_plan(plan);
    }
    // The firmware requests in order of arrival (the clock synchronisation's are left out).
    std::vector<sim::RecordedRequest> firmware_requests() const {
        std::vector<sim::RecordedRequest> found;
        for (auto& request : sim_->requests()) {
            if (request.group == 3) found.push_back(request);
        }
        return found;
    }
    // Commands seen in these tests: 1 opens the upgrade, 0 announces the image, 3 carries a chunk,
    // 2 polls, and 4 is expected once after success and not at all after an error.
    size_t count(uint8_t command) const { return sim_->request_count(3, command); }
    int32_t upgrade(const ImageFile& image) {
        return lunvex_camera_upgrade_firmware(camera_.get(), image.path());
    }
};

// The index goes low byte first, ahead of the data: chunk 1 starts with 01 00.
Bytes chunk_payload(uint16_t index, const Bytes& data) {
    Bytes payload{static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

TEST_F(FirmwareTest, ImageTravelsAsAnnouncementAndChunks) {
    // A camera that fails at the first status poll after the transfer ends each run early.
    set_firmware_faults({.error_bit = true});
    struct Case {
        uint64_t size;
        Bytes announcement;
        std::vector<size_t> chunk_lengths;
    };
    // Two bytes of chunk count, then four of image size, both low byte first. 300 is 0x012C and
    // fills one chunk exactly; 301 is 0x012D and needs a second chunk for its last byte.
    const Case cases[] = {
        {1, {1, 0, 1, 0, 0, 0}, {1}},
        {300, {1, 0, 0x2C, 0x01, 0, 0}, {300}},
        {301, {2, 0, 0x2D, 0x01, 0, 0}, {300, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        sim_->clear_requests();
        const ImageFile image(c.size);
        ASSERT_EQ(upgrade(image), LUNVEX_EIO);
        const auto requests = firmware_requests();
        // Two opening requests plus a chunk and a poll for each chunk, so 301 bytes give at least
        // 6. Status polls may follow, hence no exact count. The check is fatal because the
        // indexing below relies on it.
        ASSERT_GE(requests.size(), 2 + 2 * c.chunk_lengths.size());
        EXPECT_EQ(requests[0].command, 1);
        EXPECT_TRUE(requests[0].payload.empty());
        EXPECT_EQ(requests[1].command, 0);
        EXPECT_EQ(requests[1].payload, c.announcement);
        size_t offset = 0;
        for (size_t i = 0; i < c.chunk_lengths.size(); ++i) {
            const auto& chunk = requests[2 + 2 * i];
            ASSERT_EQ(chunk.command, 3);
            const Bytes data(
                image.bytes().begin() + static_cast<std::ptrdiff_t>(offset),
                image.bytes().begin() + static_cast<std::ptrdiff_t>(offset + c.chunk_lengths[i]));
            EXPECT_EQ(chunk.payload, chunk_payload(static_cast<uint16_t>(i), data));
            EXPECT_EQ(requests[3 + 2 * i].command, 2);  // the acknowledgement poll
            offset += c.chunk_lengths[i];
        }
    }
    // The known answer for the smallest image, byte for byte.
    sim_->clear_requests();
    const ImageFile one(1);
    ASSERT_EQ(upgrade(one), LUNVEX_EIO);
    EXPECT_EQ(firmware_requests().at(2).payload, (Bytes{0, 0, 0xA5}));
}

// The image needs two chunks, but the second must never be sent: the first is repeated until the
// upgrade gives up, 20 sends with 5 polls each, 100 polls in all.
TEST_F(FirmwareTest, ChunkNeverAcknowledgedIsSentTwentyTimesWithFivePollsEach) {
    set_firmware_faults({.refuse_ack = true});
    const ImageFile image(600);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(upgrade(image), LUNVEX_EIO);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(count(3), 20u);
    EXPECT_EQ(count(2), 100u);
    // At least 20 ms belongs to each of the 100 polls, 2 s together. There is no upper bound,
    // since a busy machine may take longer.
    EXPECT_GE(elapsed, 100 * 20ms);
    const auto requests = firmware_requests();
    for (size_t i = 2; i < requests.size(); ++i) {
        // After the two opening requests the pattern repeats every six: chunks at 2, 8, 14 and so
        // on, with five polls after each.
        const bool chunk_turn = (i - 2) % 6 == 0;
        ASSERT_EQ(requests[i].command, chunk_turn ? 3 : 2) << i;
        if (chunk_turn) {
            EXPECT_EQ(requests[i].payload, requests[2].payload) << i;
        }
    }
}

// The chunk count has 16 bits: 65535 chunks of 300 bytes make 19660500, and one byte more would
// need chunk number 65536.
TEST_F(FirmwareTest, LargestImageIsAcceptedAndOneByteMoreIsRefused) {
    set_firmware_faults({.refuse_ack = true});  // ends the largest one after its first chunk
    const ImageFile largest(19660500);
    EXPECT_EQ(upgrade(largest), LUNVEX_EIO);
    auto requests = firmware_requests();
    ASSERT_GE(requests.size(), 3u);
    // Count 0xFFFF, then size 0x012BFED4, which is 19660500, low byte first.
    EXPECT_EQ(requests[1].payload, (Bytes{0xFF, 0xFF, 0xD4, 0xFE, 0x2B, 0x01}));
    EXPECT_EQ(requests[2].payload.size(), 302u);

    sim_->clear_requests();
    const ImageFile too_large(19660501);
    EXPECT_EQ(upgrade(too_large), LUNVEX_EOVERFLOW);
    EXPECT_TRUE(firmware_requests().empty());
}

// Each bad argument has its own status, and a missing file comes back as the negated errno. The
// empty request list at the end proves that all of them were turned away before any firmware
// command went out.
TEST_F(FirmwareTest, RefusedBeforeAnythingIsSent) {
    const ImageFile empty(0);
    EXPECT_EQ(upgrade(empty), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_upgrade_firmware(camera_.get(), "/nonexistent/lunvex.bin"), -ENOENT);
    EXPECT_EQ(lunvex_camera_upgrade_firmware(camera_.get(), ""), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_upgrade_firmware(camera_.get(), nullptr), LUNVEX_EINVAL);
    // A valid image, so the two refusals below can only be due to the handle.
    const ImageFile image(1);
    EXPECT_EQ(lunvex_camera_upgrade_firmware(nullptr, image.path()), LUNVEX_EINVAL);
    Handle fresh = make_handle();
    EXPECT_EQ(lunvex_camera_upgrade_firmware(fresh.get(), image.path()), LUNVEX_EINVAL);
    EXPECT_TRUE(firmware_requests().empty());
}

TEST_F(FirmwareTest, ErrorBitFailsTheUpgradeEvenWithDone) {
    const ImageFile image(1);
    set_firmware_faults({.error_bit = true});
    EXPECT_EQ(upgrade(image), LUNVEX_EIO);

    // Without the fault plan, the scripted poll reply alone decides the second run.
    sim_->clear_fault_plan();
    sim_->set_reply_hook(
        [](const protocol::ParsedRequest& request) -> std::optional<std::vector<uint8_t>> {
            if (request.group != 3 || request.command != 2) return std::nullopt;
            // The 1, 0 pair is the chunk count, low byte first. It matches the one-byte image, so
            // the chunk counts as acknowledged and the upgrade gets as far as judging the flags.
            const uint8_t both[] = {0x07, 1, 0, 100, 100, 100};  // one chunk taken, done and error
            return protocol::build_reply(request.sequence, 3, 2, 0, 0, both, sizeof both);
        });
    EXPECT_EQ(upgrade(image), LUNVEX_EIO);
    // Nothing was cleared between the runs, so this covers both of them.
    EXPECT_EQ(count(4), 0u);
    EXPECT_EQ(sim_->reboot_count(), 0u);
    EXPECT_TRUE(is_lunvex_camera_connected(camera_.get()));
}

TEST_F(FirmwareTest, DoneRebootsTheCameraAndReconnects) {
    const ImageFile image(301);
    CapturedStream out(stdout);
    CapturedStream err(stderr);
    const int32_t status = upgrade(image);
    // Both texts are taken before the first assertion, so GoogleTest's own messages cannot end up
    // in them.
    const std::string out_text = out.finish();
    const std::string err_text = err.finish();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(count(4), 1u);
    EXPECT_TRUE(sim_->wait_for_reboots(1, 10s));
    EXPECT_TRUE(is_lunvex_camera_connected(camera_.get()));
    // Erase, write and verify each take one poll; the polls are 5000 ms apart.
    EXPECT_EQ(
        out_text,
        "\r[FW-UPDATE] enabled=1 done=0 error=0, pkts=2, erase=100% write=  0% verify=  0%   "
        "\r[FW-UPDATE] enabled=1 done=0 error=0, pkts=2, erase=100% write=100% verify=  0%   "
        "\r[FW-UPDATE] enabled=1 done=1 error=0, pkts=2, erase=100% write=100% verify=100%   ");
    // The progress lines go to stdout and start with a carriage return to overwrite each other;
    // this notice goes to stderr and starts with a newline to leave them standing.
    EXPECT_EQ(err_text, "\n[FW-UPD] done=1, rebooting...\n");
}

// Unset, empty and exactly "0" mean quiet; any other text, even "00" or "no", means verbose. The
// status line on stdout is the same either way.
TEST_F(FirmwareTest, VerboseModeFollowsTheVariable) {
    set_firmware_faults({.error_bit = true});
    const ImageFile image(1);
    const std::string status_line =
        "\r[FW-UPDATE] enabled=1 done=0 error=1, pkts=1, erase=  0% write=  0% verify=  0%   ";
    const std::string verbose_lines =
        "\r[FW-UPD] Sending chunks: 1/1 (100.0%)"
        "\n[FW-UPD] sending pkt=0 len=1\n"
        "\n[FW-UPD] All chunks sent. Polling update status every 5s...\n";
    const struct {
        const char* value;  // null: unset
        bool verbose;
    } cases[] = {{nullptr, false}, {"", false},  {"0", false},
                 {"1", true},      {"00", true}, {"no", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : std::string("\"") + c.value + "\"");
        // The camera stays connected across the cases, so the variable has to be read anew by each
        // upgrade.
        set_environment("LUNVEX_FWUPD_VERBOSE", c.value);
        CapturedStream out(stdout);
        CapturedStream err(stderr);
        const int32_t status = upgrade(image);
        const std::string out_text = out.finish();
        const std::string err_text = err.finish();
        EXPECT_EQ(status, LUNVEX_EIO);
        EXPECT_EQ(out_text, status_line);
        EXPECT_EQ(err_text, c.verbose ? verbose_lines : "");
    }
    // Later tests in this process must find the variable unset. The loop uses only EXPECT, so a
    // failed case still gets here.
    set_environment("LUNVEX_FWUPD_VERBOSE", nullptr);
}

}  // namespace
}  // namespace lunvex::test

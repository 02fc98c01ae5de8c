// The camera's stored properties through the public interface.
#include <gtest/gtest.h>

#include <cstring>

#include "camera_fixture.hpp"
#include "protocol/command_frame.hpp"

namespace lunvex::test {
namespace {

// Checks the properties record against the simulator's own stored image, first with the camera's
// normal reply and then with scripted replies of chosen lengths. Every test starts connected, with
// a serial number set here so that it can be recognised in the record.
class PropertiesTest : public SimulatedCameraTest {
protected:
    void configure(sim::SimulatorConfig& config) override { config.serial_number = 424242; }
    void SetUp() override {
        SimulatedCameraTest::SetUp();
        ASSERT_EQ(connect(), 0);
    }
    // Answers (8, 1) with the camera's image cut or padded to `length` bytes.
    void reply_with_image_of_length(size_t length) {
        sim_->set_reply_hook([this, length](const protocol::ParsedRequest& request)
                                 -> std::optional<std::vector<uint8_t>> {
            if (request.group != 8 || request.command != 1) return std::nullopt;
            // Bytes past the end of the image stay 0xEE, and the copy stops at the shorter of the
            // two lengths, so neither buffer is overrun.
            std::vector<uint8_t> payload(length, 0xEE);
            const auto image = sim_->properties_image();
            std::memcpy(payload.data(), image.data(), std::min(length, image.size()));
            return protocol::build_reply(request.sequence, 8, 1, 0, 0, payload.data(),
                                         payload.size());
        });
    }
};

TEST_F(PropertiesTest, RecordIsImageBytesFourToSixtySeven) {
    lunvex_camera_properties properties;
    ASSERT_EQ(lunvex_camera_get_properties(camera_.get(), &properties), 0);
    const auto image = sim_->properties_image();
    EXPECT_EQ(std::memcmp(&properties, image.data() + 4, sizeof properties), 0);
    EXPECT_EQ(uint64_t{properties.serial_number}, 424242u);  // packed: compared as a copy
    EXPECT_EQ(uint16_t{properties.commands_cam_port}, 2140);
    EXPECT_EQ(uint16_t{properties.pixel_data_host_port}, 2138);
}

// The record ends at byte 67, so 68 bytes are the least that will do. Longer replies give the same
// record and their tail is ignored; 67 bytes are refused.
TEST_F(PropertiesTest, PayloadLengthDecides) {
    lunvex_camera_properties reference;
    ASSERT_EQ(lunvex_camera_get_properties(camera_.get(), &reference), 0);
    for (size_t length : {size_t{68}, size_t{87}, size_t{200}}) {
        reply_with_image_of_length(length);
        lunvex_camera_properties properties;
        ASSERT_EQ(lunvex_camera_get_properties(camera_.get(), &properties), 0) << length;
        EXPECT_EQ(std::memcmp(&properties, &reference, sizeof properties), 0) << length;
    }
    reply_with_image_of_length(67);
    lunvex_camera_properties untouched;
    // A known fill, so that a refused reply that still wrote to the caller's record would show.
    std::memset(&untouched, 0x3C, sizeof untouched);
    EXPECT_EQ(lunvex_camera_get_properties(camera_.get(), &untouched), LUNVEX_EBADMSG);
    EXPECT_EQ(uint64_t{untouched.serial_number}, 0x3C3C3C3C3C3C3C3Cull);
    // The 67-byte reply is still scripted, so this status shows that the null pointer is judged
    // ahead of the reply.
    EXPECT_EQ(lunvex_camera_get_properties(camera_.get(), nullptr), LUNVEX_EINVAL);
}

}  // namespace
}  // namespace lunvex::test

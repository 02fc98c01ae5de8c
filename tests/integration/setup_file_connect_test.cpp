// A connect records the camera in the setup file, from the camera's own stored properties.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "camera_fixture.hpp"
#include "setup_file_helpers.hpp"

namespace lunvex::test {
namespace {

// Too large for 32 bits, so a serial number cut short anywhere on its way to the file would show.
constexpr uint64_t kSerial = 9876543210123ull;

// Starts at the highest byte and shifts downwards: bytes 5C 08 give 0x085C, which is 2140. The
// caller must keep offset + sizeof(T) within the 87 bytes.
template <typename T>
T little_endian_at(const std::array<uint8_t, 87>& image, size_t offset) {
    uint64_t value = 0;
    for (size_t i = sizeof(T); i-- > 0;) value = (value << 8) | image[offset + i];
    return static_cast<T>(value);
}

// Does not connect in SetUp, because the test must first see that no setup file exists.
class SetupFileConnect : public SimulatedCameraTest {
protected:
    void configure(sim::SimulatorConfig& config) override { config.serial_number = kSerial; }
};

TEST_F(SetupFileConnect, ConnectRecordsTheCameraAndReconnectChangesNothing) {
    ASSERT_FALSE(file_bytes(home_.setup_file()));
    ASSERT_EQ(connect(), 0);

    // The ports are whatever the camera has stored; the addresses are the simulator's own.
    const auto image = sim_->properties_image();
    const std::string ports = [&] {
        std::string text;
        const char* names[] = {"pixel_data_cam_port", "pixel_data_host_port", "commands_cam_port",
                               "commands_host_port"};
        // The four ports lie side by side, two bytes each, at offsets 18, 20, 22 and 24, in the
        // order of the names.
        for (size_t i = 0; i < 4; ++i) {
            text += std::string("        <") + names[i] + ">" +
                    std::to_string(little_endian_at<uint16_t>(image, 18 + 2 * i)) + "</" +
                    names[i] + ">\n";
        }
        return text;
    }();
    ASSERT_EQ(little_endian_at<uint64_t>(image, 41), kSerial);
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<cameras>\n"
        "    <camera>\n"
        "        <serial_number>9876543210123</serial_number>\n"
        "        <camera_ip>" +
        net_.camera() +
        "</camera_ip>\n"
        "        <host_ip>" +
        net_.host() + "</host_ip>\n" + ports +
        "    </camera>\n"
        "</cameras>\n";
    EXPECT_EQ(file_bytes(home_.setup_file()), expected);

    // The second connect meets a file that already lists this camera and must leave it byte for
    // byte the same, without a second entry.
    ASSERT_EQ(lunvex_camera_disconnect(camera_.get()), 0);
    ASSERT_EQ(connect(), 0);
    EXPECT_EQ(file_bytes(home_.setup_file()), expected);
    EXPECT_EQ(lunvex_camera_disconnect(camera_.get()), 0);
}

}  // namespace
}  // namespace lunvex::test

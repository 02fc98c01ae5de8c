// EEPROM programming against the simulated camera: a description file read into a record,
// written with the guard words, and read back through the properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LunvexClient.h"
#include "camera_fixture.hpp"
#include "temp_folder.hpp"

namespace lunvex::test {
namespace {

using Bytes = std::vector<uint8_t>;

class EepromTest : public SimulatedCameraTest {
protected:
    // The camera refuses a write whose guard words are not the build's.
    void configure(sim::SimulatorConfig& config) override {
        config.eeprom_leading_guard = LUNVEX_EEPROM_LEADING_GUARD;
        config.eeprom_trailing_guard = LUNVEX_EEPROM_GUARD_KEY;
    }
    void SetUp() override {
        SimulatedCameraTest::SetUp();
        ASSERT_EQ(connect(), 0);
        folder_ = make_temp_folder("lunvex_eeprom_it_");
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        SimulatedCameraTest::TearDown();
    }
    size_t writes() const { return sim_->request_count(8, 0); }

    std::string folder_;
};

// The camera's addresses stay, so that the test's network keeps working; everything else is
// new, with every kind of number text.
std::string description_keeping(const lunvex_camera_properties& current) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"local_mac_low", "0xCCDDEEFF"},
        {"local_mac_high", "0xAABB"},
        {"local_ip", std::to_string(current.local_ip)},
        {"host_ip", std::to_string(current.host_ip)},
        {"pixel_data_cam_port", "2137"},
        {"pixel_data_host_port", "2138"},
        {"commands_cam_port", "2140"},
        {"commands_host_port", "2139"},
        {"factory_offset_correction", "012"},
        {"exposure_ms", "0x64"},
        {"exposure_delay_ms", "7"},
        {"black_level", "321"},
        {"gain", "93"},
        {"gain_flag", "1"},
        {"exposure_speed", "2"},
        {"has_trigger", "1"},
        {"serial_number", "987654321012"},
        {"manufacturer", "LNVX"},
        {"camera_family", "SC"},
        {"name", "ABCDE"},
        {"image_sensor", "61"},
        {"main_board_version", "2"},
        {"power_board_version", "3"},
        {"carrier_board_version", "4"},
        {"mechanical_hw_version", "5"},
        {"liquid_cooling", "1"},
        {"max_sensor_temperature", "40"},
        {"min_sensor_temperature", "-20"},
        {"max_fpga_temperature", "200"},
        {"fpga_overtemp_count", "1"},
        {"cooling_enable_count", "2"},
        {"cooling_disable_count", "3"},
        {"voltage_fault_count", "4"},
        {"fans_fault_count", "5"},
        {"sfp_temperature_warning_count", "6"},
        {"sfp_rx_power_high_count", "7"},
        {"sfp_rx_power_low_count", "-1"},
    };
    std::string xml = "<?xml version=\"1.0\"?>\n<camera_eeprom>\n";
    for (const auto& [key, text] : values) xml += "  <" + key + ">" + text + "</" + key + ">\n";
    return xml + "</camera_eeprom>\n";
}

Bytes le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

TEST_F(EepromTest, DescriptionRoundTripThroughThePropertiesRead) {
    lunvex_camera_properties before{};
    ASSERT_EQ(lunvex_camera_get_properties(camera_.get(), &before), 0);
    const std::string path = folder_ + "/eeprom.xml";
    std::ofstream(path) << description_keeping(before);

    lunvex_eeprom_record record{};
    ASSERT_EQ(lunvex_camera_set_eeprom_data_file(path.c_str(), &record, LUNVEX_EEPROM_GUARD_KEY),
              0);
    ASSERT_EQ(lunvex_camera_set_eeprom_data(camera_.get(), &record, LUNVEX_EEPROM_GUARD_KEY), 0);

    // On the wire: the leading guard word, the record, the guard key.
    const auto requests = sim_->requests();
    const auto write = std::find_if(requests.begin(), requests.end(),
                                    [](const auto& r) { return r.group == 8 && r.command == 0; });
    ASSERT_NE(write, requests.end());
    ASSERT_EQ(write->payload.size(), 91u);
    EXPECT_EQ(Bytes(write->payload.begin(), write->payload.begin() + 4),
              le32(LUNVEX_EEPROM_LEADING_GUARD));
    EXPECT_EQ(std::memcmp(write->payload.data() + 4, &record, sizeof record), 0);
    EXPECT_EQ(Bytes(write->payload.end() - 4, write->payload.end()), le32(LUNVEX_EEPROM_GUARD_KEY));

    // Read back: the camera stores what the description said.
    lunvex_camera_properties after{};
    ASSERT_EQ(lunvex_camera_get_properties(camera_.get(), &after), 0);
    // The record is packed: its fields are compared as values (+), never bound to references.
    EXPECT_EQ(+after.local_mac_low, 0xCCDDEEFFu);
    EXPECT_EQ(+after.local_mac_high, 0xAABB);
    EXPECT_EQ(+after.local_ip, +before.local_ip);
    EXPECT_EQ(+after.host_ip, +before.host_ip);
    EXPECT_EQ(+after.factory_offset_correction, 10);
    EXPECT_EQ(+after.exposure_ms, 100u);
    EXPECT_EQ(+after.black_level, 321);
    EXPECT_EQ(+after.serial_number, 987654321012u);
    EXPECT_EQ(std::memcmp(after.manufacturer, "LNVX", 4), 0);
    EXPECT_EQ(std::memcmp(after.camera_family, "SC\0\0", 4), 0);
    EXPECT_EQ(std::memcmp(after.name, "ABCD", 4), 0);
    EXPECT_EQ(+after.mechanical_hw_version, 5);
    EXPECT_EQ(+after.liquid_cooling, 1);
    const auto image = sim_->properties_image();
    EXPECT_EQ(std::memcmp(image.data() + 4, &record, sizeof record), 0);
    EXPECT_EQ(image[69], 0xEC);  // min_sensor_temperature -20
    EXPECT_EQ(image[70], 0xC8);  // max_fpga_temperature 200
    EXPECT_EQ(image[85], 0xFF);  // sfp_rx_power_low_count -1, low 16 bits
    EXPECT_EQ(image[86], 0xFF);
}

// The shipped sample names every value, in its order: the record holds the bytes of the
// values written in it, the temperature limits past liquid_cooling included, and the camera
// stores the whole image.
TEST_F(EepromTest, ShippedSampleFillsEveryFieldAndIsStoredWhole) {
    // clang-format off
    const Bytes expected = {
        0x5b, 0xaf, 0x0a, 0x56, 0x4c, 0x02,              // MAC 02:4c:56:0a:af:5b
        0x02, 0x00, 0x00, 0x0a, 0x03, 0x00, 0x00, 0x0a,  // 10.0.0.2, host 10.0.0.3
        0x59, 0x08, 0x5a, 0x08, 0x5c, 0x08, 0x5b, 0x08,  // ports 2137, 2138, 2140, 2139
        0x00, 0x00,                                      // offset correction 0
        0x64, 0x00, 0x00, 0x00, 0x00, 0x00,              // exposure 100 ms, delay 0 ms
        0x64, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,        // black 100, gain 0 0, speed 1, trigger
        0xdb, 0xae, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00,  // serial 700123
        'L', 'N', 'V', 'X', 'C', 'M', '6', '1', 'C', 'A', 'M', '1',
        0x3d, 0x00, 0x02, 0x01, 0x01, 0x03, 0x00,        // sensor 61, boards 2 1 1 3, no liquid
        0x2d, 0xe7, 0x55,                                // 45, -25 and 85 degrees
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // the eight counters
    // clang-format on
    lunvex_eeprom_record record{};
    ASSERT_EQ(
        lunvex_camera_set_eeprom_data_file(LUNVEX_EEPROM_SAMPLE, &record, LUNVEX_EEPROM_GUARD_KEY),
        0);
    ASSERT_EQ(expected.size(), sizeof record);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    EXPECT_EQ(Bytes(bytes, bytes + sizeof record), expected);

    ASSERT_EQ(lunvex_camera_set_eeprom_data(camera_.get(), &record, LUNVEX_EEPROM_GUARD_KEY), 0);
    const auto image = sim_->properties_image();
    EXPECT_EQ(Bytes(image.begin() + 4, image.end()), expected);
}

TEST_F(EepromTest, GuardKeyIsCheckedBeforeAnythingIsSent) {
    lunvex_eeprom_record record{};
    EXPECT_EQ(lunvex_camera_set_eeprom_data(camera_.get(), &record, 0), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_set_eeprom_data(camera_.get(), &record, LUNVEX_EEPROM_GUARD_KEY - 1),
              LUNVEX_EREFUSED);
    EXPECT_EQ(lunvex_camera_set_eeprom_data(camera_.get(), nullptr, LUNVEX_EEPROM_GUARD_KEY),
              LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_set_eeprom_data(nullptr, &record, LUNVEX_EEPROM_GUARD_KEY),
              LUNVEX_EINVAL);
    Handle fresh = make_handle();
    EXPECT_EQ(lunvex_camera_set_eeprom_data(fresh.get(), &record, LUNVEX_EEPROM_GUARD_KEY),
              LUNVEX_EINVAL);
    EXPECT_EQ(writes(), 0u);

    const std::string path = folder_ + "/eeprom.xml";
    std::ofstream(path) << "<camera_eeprom/>";
    EXPECT_EQ(lunvex_camera_set_eeprom_data_file(path.c_str(), &record, 0), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_set_eeprom_data_file(path.c_str(), &record, 1), LUNVEX_EREFUSED);
    EXPECT_EQ(writes(), 0u);
}

}  // namespace
}  // namespace lunvex::test

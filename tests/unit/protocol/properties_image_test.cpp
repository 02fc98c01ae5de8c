// The properties image and the records cut from it.
#include "protocol/properties_image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace lunvex::protocol {
namespace {

// Fills each byte with its offset plus one, so a field read from the wrong place gives a
// recognisably wrong number. The addresses and the start of the manufacturer text are then
// overwritten with values that are easy to read.
std::array<uint8_t, kPropertiesImageSize> sample_image() {
    std::array<uint8_t, kPropertiesImageSize> image{};
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i + 1);
    // MAC 11:22:33:44:55:66 is stored least significant octet first at offsets 4 to 9.
    const uint8_t mac[] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    std::memcpy(&image[4], mac, sizeof mac);
    // local_ip 10.0.0.2 is stored as 2, 0, 0, 10.
    const uint8_t ip[] = {2, 0, 0, 10};
    std::memcpy(&image[10], ip, sizeof ip);
    std::memcpy(&image[49], "ABCD", 4);
    return image;
}

TEST(PropertiesImage, RecordFromPayloadFieldByField) {
    const auto image = sample_image();
    lunvex_camera_properties record{};
    properties_from_payload(image.data(), record);
    // The six stored octets are split after the fourth: 66 55 44 33 gives the low word 0x33445566,
    // and 22 11 gives the high half 0x1122.
    EXPECT_EQ(uint32_t{record.local_mac_low}, 0x33445566u);
    EXPECT_EQ(uint16_t{record.local_mac_high}, 0x1122u);
    EXPECT_EQ(uint32_t{record.local_ip}, 0x0A000002u);  // a packed field: compared as a copy
    EXPECT_EQ(std::string(address_text(record.local_ip).data()), "10.0.0.2");
    EXPECT_EQ(uint16_t{record.pixel_data_cam_port}, 0x1413);  // image bytes 18, 19 hold 19, 20
    // Only the four written characters are compared. The byte after them still holds the fill
    // value 54, not a terminator.
    EXPECT_EQ(std::memcmp(record.manufacturer, "ABCD", 4), 0);
    EXPECT_EQ(record.liquid_cooling, 68);  // image byte 67 holds 68
}

TEST(PropertiesImage, EepromRecordNeedsTheWholePropertiesPart) {
    auto image = sample_image();
    // The array stays full size, with zeros from byte 68 on. The temperature and the counter
    // checked at the end lie in that part and are expected as 0.
    std::fill(image.begin() + 68, image.end(), 0);
    lunvex_eeprom_record record;
    // A recognisable pattern, so that a refused call which wrote to the record anyway would be
    // noticed.
    std::memset(&record, 0x5A, sizeof record);
    // Bytes 0 to 67 are the least that is accepted: 67 bytes are refused as a bad message and 68
    // succeed below. Null pointers give a different status even when the length is sufficient.
    EXPECT_EQ(eeprom_record_from_image(image.data(), 67, &record), LUNVEX_EBADMSG);
    EXPECT_EQ(uint32_t{record.local_ip}, 0x5A5A5A5Au);  // untouched (a copy: packed)
    EXPECT_EQ(eeprom_record_from_image(nullptr, 87, &record), LUNVEX_EINVAL);
    EXPECT_EQ(eeprom_record_from_image(image.data(), 87, nullptr), LUNVEX_EINVAL);
    ASSERT_EQ(eeprom_record_from_image(image.data(), 68, &record), 0);
    EXPECT_EQ(record.liquid_cooling, 68);
    EXPECT_EQ(record.max_sensor_temperature, 0);
    EXPECT_EQ(uint16_t{record.sfp_rx_power_low_count}, 0);
}

TEST(PropertiesImage, RecordRoundTripsThroughImage) {
    lunvex_eeprom_record record{};
    record.serial_number = 0x0102030405060708ull;
    record.min_sensor_temperature = -20;
    record.sfp_rx_power_low_count = 0xBEEF;
    // The first argument fills bytes 0 to 3, least significant first, and the remaining bytes come
    // from the record. The checks pick the first and last byte of that value, the start of the
    // serial number, a signed byte (-20 is stored as 256 - 20 = 0xEC) and the two bytes at the
    // very end.
    const auto image = image_from_eeprom_record(0xA1B2C3D4u, record);
    EXPECT_EQ(image[0], 0xD4);
    EXPECT_EQ(image[3], 0xA1);
    EXPECT_EQ(image[41], 0x08);  // serial number, least significant byte first
    EXPECT_EQ(image[69], 0xEC);  // -20
    EXPECT_EQ(image[85], 0xEF);
    EXPECT_EQ(image[86], 0xBE);
}

TEST(AddressText, DottedWithoutLeadingZeros) {
    EXPECT_EQ(std::string(address_text(0).data()), "0.0.0.0");
    EXPECT_EQ(std::string(address_text(0xFFFFFFFFu).data()), "255.255.255.255");
    // The top byte comes first in the text: C0, A8, 0A, 05 are 192, 168, 10 and 5.
    EXPECT_EQ(std::string(address_text(0xC0A80A05u).data()), "192.168.10.5");
}

}  // namespace
}  // namespace lunvex::protocol

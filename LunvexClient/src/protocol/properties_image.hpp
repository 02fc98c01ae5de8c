// The camera's 87-byte properties image (a head word and 37 fields) and the two caller records
// cut from it: record byte n is image byte n + 4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "LunvexClient.h"
#include "commands.hpp"

namespace lunvex::protocol {

constexpr size_t kPropertiesImageSize = 87;
constexpr size_t kHeadWordSize = 4;
// A properties reply must reach the end of liquid_cooling: the head word and 64 bytes.
constexpr size_t kPropertiesPayloadMinimum = kHeadWordSize + sizeof(lunvex_camera_properties);
static_assert(commands::kReadProperties.reply_minimum == kPropertiesPayloadMinimum);
// The write carries the whole image between the leading and the trailing guard word.
static_assert(fixed_size(commands::kWriteEeprom.request) == kPropertiesImageSize + 4);

// Fills the record from a properties reply payload of at least kPropertiesPayloadMinimum bytes.
void properties_from_payload(const uint8_t* payload, lunvex_camera_properties& record);

// Converts an image of which `filled_length` bytes (head word included) were filled:
// -22 for a null argument, -104 for fewer than 68 filled bytes, else 0 with the record written.
int32_t eeprom_record_from_image(const uint8_t* image, size_t filled_length,
                                 lunvex_eeprom_record* record);

// Lays a record out as image bytes 4 to 86 behind the given head word.
std::array<uint8_t, kPropertiesImageSize> image_from_eeprom_record(
    uint32_t head_word, const lunvex_eeprom_record& record);

// The dotted text of a stored address (first octet in the most significant byte), zero-filled
// to 16 characters: 0x0A000002 gives "10.0.0.2".
std::array<char, 16> address_text(uint32_t stored_address);

}  // namespace lunvex::protocol

#include "properties_image.hpp"

#include <cstdio>
#include <cstring>

#include "byte_order.hpp"

// The records are packed little-endian images of the wire bytes, so on a little-endian host a
// byte copy is the field-by-field copy.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

namespace lunvex::protocol {

void properties_from_payload(const uint8_t* payload, lunvex_camera_properties& record) {
    std::memcpy(&record, payload + kHeadWordSize, sizeof record);
}

int32_t eeprom_record_from_image(const uint8_t* image, size_t filled_length,
                                 lunvex_eeprom_record* record) {
    if (image == nullptr || record == nullptr) return LUNVEX_EINVAL;
    if (filled_length < kPropertiesPayloadMinimum) return LUNVEX_EBADMSG;
    std::memcpy(record, image + kHeadWordSize, sizeof *record);
    return 0;
}

std::array<uint8_t, kPropertiesImageSize> image_from_eeprom_record(
    uint32_t head_word, const lunvex_eeprom_record& record) {
    std::array<uint8_t, kPropertiesImageSize> image{};
    wire::store_le<uint32_t>(image.data(), head_word);
    std::memcpy(image.data() + kHeadWordSize, &record, sizeof record);
    return image;
}

std::array<char, 16> address_text(uint32_t stored_address) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", (stored_address >> 24) & 0xFFu,
                  (stored_address >> 16) & 0xFFu, (stored_address >> 8) & 0xFFu,
                  stored_address & 0xFFu);
    return text;
}

}  // namespace lunvex::protocol

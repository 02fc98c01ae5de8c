#include "eeprom_request.hpp"

#include <algorithm>

#include "byte_order.hpp"
#include "properties_image.hpp"

namespace lunvex::protocol::eeprom {

int32_t check_guard_key(uint32_t key, uint32_t guard_key) {
    if (key == 0) return LUNVEX_EINVAL;
    if (key != guard_key) return LUNVEX_EREFUSED;
    return 0;
}

std::array<uint8_t, kWritePayloadSize> write_payload(uint32_t leading_guard,
                                                     const lunvex_eeprom_record& record,
                                                     uint32_t guard_key) {
    std::array<uint8_t, kWritePayloadSize> payload{};
    const auto image = image_from_eeprom_record(leading_guard, record);
    std::copy(image.begin(), image.end(), payload.begin());
    wire::store_le<uint32_t>(payload.data() + kPropertiesImageSize, guard_key);
    return payload;
}

}  // namespace lunvex::protocol::eeprom

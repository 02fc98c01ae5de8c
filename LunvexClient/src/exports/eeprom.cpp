// EEPROM programming: writing a record into the camera and reading one from a description.
#include <array>

#include "LunvexClient.h"
#include "connection/handle.hpp"
#include "exports/boundary.hpp"
#include "files/eeprom_description_reader.hpp"
#include "protocol/eeprom_request.hpp"
#include "protocol/properties_image.hpp"

namespace eeprom = lunvex::protocol::eeprom;

extern "C" LUNVEX_API int32_t lunvex_camera_set_eeprom_data(lunvex_camera* camera,
                                                            const lunvex_eeprom_record* record,
                                                            uint32_t key) try {
    if (camera == nullptr || record == nullptr) return LUNVEX_EINVAL;
    if (const int32_t refused = eeprom::check_guard_key(key, LUNVEX_EEPROM_GUARD_KEY)) {
        return refused;
    }
    const auto payload =
        eeprom::write_payload(LUNVEX_EEPROM_LEADING_GUARD, *record, LUNVEX_EEPROM_GUARD_KEY);
    return lunvex::command(camera, lunvex::commands::kWriteEeprom, payload);
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}

extern "C" LUNVEX_API int32_t lunvex_camera_set_eeprom_data_file(const char* path,
                                                                 lunvex_eeprom_record* record,
                                                                 uint32_t key) try {
    if (path == nullptr || record == nullptr) return LUNVEX_EINVAL;
    if (const int32_t refused = eeprom::check_guard_key(key, LUNVEX_EEPROM_GUARD_KEY)) {
        return refused;
    }
    std::array<uint8_t, lunvex::protocol::kPropertiesImageSize> image{};
    const int32_t filled = lunvex::read_eeprom_description(path, image.data(), image.size());
    if (filled < 0) return filled;
    // Converted into a record of our own first: the caller's record changes only on success.
    lunvex_eeprom_record converted{};
    if (const int32_t status = lunvex::protocol::eeprom_record_from_image(
            image.data(), static_cast<size_t>(filled), &converted)) {
        return status;
    }
    *record = converted;
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EINVAL);
}

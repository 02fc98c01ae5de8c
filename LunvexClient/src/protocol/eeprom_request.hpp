// The EEPROM write request (command (8, 0)) and the guard that keeps stray calls from
// overwriting a camera's identity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "LunvexClient.h"
#include "commands.hpp"

namespace lunvex::protocol::eeprom {

constexpr size_t kWritePayloadSize = fixed_size(commands::kWriteEeprom.request);

// -22 for a key of 0, -1 for any other key than `guard_key`, 0 for the guard key.
int32_t check_guard_key(uint32_t key, uint32_t guard_key);

// The leading guard word, the record's 83 bytes, the guard key as trailing word.
std::array<uint8_t, kWritePayloadSize> write_payload(uint32_t leading_guard,
                                                     const lunvex_eeprom_record& record,
                                                     uint32_t guard_key);

}  // namespace lunvex::protocol::eeprom

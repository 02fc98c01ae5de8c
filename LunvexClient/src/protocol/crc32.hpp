// The check value of command requests: the CRC-32 of IEEE 802.3 (reflected polynomial
// 0xEDB88320, initial value 0xFFFFFFFF, result inverted).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lunvex::protocol {

uint32_t crc32(const uint8_t* data, size_t length);

}  // namespace lunvex::protocol

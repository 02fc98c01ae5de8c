// Reads an EEPROM description file into a properties image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lunvex {

// Fills `image` (of `capacity` bytes, at least the head word) from the description at `path`
// and returns the number of bytes filled, head word included. -22 for a null argument, a
// capacity below 4 bytes, or a file that is missing, unreadable or not well-formed XML.
// Nothing is written at or beyond `capacity`.
int32_t read_eeprom_description(const char* path, uint8_t* image, size_t capacity);

}  // namespace lunvex

// The EEPROM description file's rules without the XML: which element names are keys, how each
// value text converts, and where each value lands in the properties image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lunvex::protocol::eeprom {

enum class Conversion { unsigned32, unsigned64, signed32, characters };

struct DescriptionKey {
    std::string_view name;
    uint8_t width;
    Conversion conversion;
};

// The entry for an element name (exact, case-sensitive), or null when the name is not a key.
const DescriptionKey* find_key(std::string_view name);

// Base-0 string-to-number conversions as the camera tools have always applied them: leading
// white space, an optional sign, 0x/0X for hexadecimal, a leading 0 for octal; the number ends
// at the first character that does not belong to it and a text without a number gives 0.
// Out of range: unsigned results saturate at their maximum (a minus sign otherwise negates
// modulo 2^32 or 2^64), the signed result saturates at its limits.
uint32_t to_unsigned32(std::string_view text);
uint64_t to_unsigned64(std::string_view text);
int32_t to_signed32(std::string_view text);

// Fills an image value by value. The image comes from the description's order, not from the
// names: each value is stored where the previous one ended, starting behind the head word.
// A value that no longer fits ends the filling: it and every later value are ignored, so the
// image is never written past its capacity.
class ImageCursor {
public:
    ImageCursor(uint8_t* image, size_t capacity);

    // Stores `text` converted for `key` at the cursor and moves the cursor on by its width.
    void store(const DescriptionKey& key, std::string_view text);

    // Image bytes filled, counted from offset 0 and so including the head word.
    size_t filled() const { return cursor_; }

private:
    uint8_t* image_;
    size_t capacity_;
    size_t cursor_;
    bool full_ = false;
};

}  // namespace lunvex::protocol::eeprom

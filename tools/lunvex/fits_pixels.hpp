// The conversion of unsigned 16-bit pixels (host order, little-endian) into FITS data: BITPIX 16
// with BZERO 32768 stores x - 32768 as a big-endian signed integer, which is x with its top bit
// flipped and its two bytes swapped. One pass over the frame, at memory speed: the loop has no
// branch and no aliasing, so GCC vectorises it at -O2 already (checked with -fopt-info-vec).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lunvex::fits {

inline void to_fits_data(const uint16_t* __restrict pixels, uint16_t* __restrict data,
                         size_t count) {
    // -O2's vectoriser takes only loops whose vector part needs no scalar rest: whole blocks of
    // 16 first, then the rest.
    const size_t whole = count & ~size_t{15};
    for (size_t i = 0; i < whole; ++i) {
        data[i] = __builtin_bswap16(static_cast<uint16_t>(pixels[i] ^ 0x8000u));
    }
    for (size_t i = whole; i < count; ++i) {
        data[i] = __builtin_bswap16(static_cast<uint16_t>(pixels[i] ^ 0x8000u));
    }
}

}  // namespace lunvex::fits

// The FITS data addition: the one conversion of ring pixels into FITS data that the lunvex
// tool's writer and the Python package both use. BITPIX 16 with BZERO 32768 stores x - 32768
// as a big-endian signed integer, which is x with its top bit flipped and its two bytes
// swapped: one pass at memory speed, as the loop has no branch and no aliasing, so GCC
// vectorises it at -O2 already (checked with -fopt-info-vec).
#include <cstddef>
#include <cstdint>

#include "LunvexClientExtensions.h"
#include "exports/boundary.hpp"

namespace {

void to_fits_data(const uint16_t* __restrict pixels, uint16_t* __restrict data, size_t count) {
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

}  // namespace

extern "C" {

LUNVEX_API int32_t lunvex_fits_data(const uint16_t* pixels, uint16_t* data, size_t count) try {
    if (count > 0 && (pixels == nullptr || data == nullptr)) return LUNVEX_EINVAL;
    to_fits_data(pixels, data, count);
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EINVAL);
}

}  // extern "C"

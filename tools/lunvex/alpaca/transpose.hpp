// The turn of a row-by-row frame into the standard's array order (x outer, y inner), a piece
// of columns at a time, so that an image is sent while it is turned and never held turned
// whole. Tiled, so that both the rows read and the columns written stay in the cache.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lunvex::alpaca {

// A subframe of a row-major image: `origin` points at its top-left pixel, rows are
// `row_stride` pixels apart, it is `width` by `height` pixels.
struct Subframe {
    const uint16_t* origin = nullptr;
    size_t row_stride = 0;
    size_t width = 0;
    size_t height = 0;
};

// Writes columns [x_begin, x_end) of `image`, each column's `height` pixels top to bottom,
// to `out`: out[(x - x_begin) * height + y] = pixel (x, y).
void transpose_columns(const Subframe& image, size_t x_begin, size_t x_end, uint16_t* out);

}  // namespace lunvex::alpaca

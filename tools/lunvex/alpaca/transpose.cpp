#include "transpose.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lunvex::alpaca {
namespace {

// 8 by 8 pixels: one vector register holds a tile's row. Bands of 16 rows measured fastest
// with pieces of 512 columns (bench/alpaca).
constexpr size_t kTile = 8;
constexpr size_t kBlockY = 16;

#if defined(__SSE2__)
// The tile in registers: pairs of rows interleaved by 16, 32 and 64 bits give its columns.
// SSE2 is in every x86-64 processor, and GCC does not find this on its own (a plain loop runs
// ten times slower than a copy of the frame).
void transpose_tile(const uint16_t* in, size_t stride, uint16_t* out, size_t out_stride) {
    __m128i r[kTile];
    for (size_t y = 0; y < kTile; ++y)
        r[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + y * stride));
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    const __m128i columns[kTile] = {_mm_unpacklo_epi64(u0, u4), _mm_unpackhi_epi64(u0, u4),
                                    _mm_unpacklo_epi64(u1, u5), _mm_unpackhi_epi64(u1, u5),
                                    _mm_unpacklo_epi64(u2, u6), _mm_unpackhi_epi64(u2, u6),
                                    _mm_unpacklo_epi64(u3, u7), _mm_unpackhi_epi64(u3, u7)};
    for (size_t x = 0; x < kTile; ++x)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * out_stride), columns[x]);
}
#else
void transpose_tile(const uint16_t* in, size_t stride, uint16_t* out, size_t out_stride) {
    for (size_t x = 0; x < kTile; ++x)
        for (size_t y = 0; y < kTile; ++y) out[x * out_stride + y] = in[y * stride + x];
}
#endif

#if defined(__SSE2__)
// The next band's rows, asked for ahead: each row's part of the piece lies on a page of its
// own, where the processor's own prefetching does not look.
void prefetch_band(const Subframe& image, size_t y0, size_t y1, size_t x0, size_t x1) {
    for (size_t y = y0; y < y1; ++y) {
        const char* row = reinterpret_cast<const char*>(image.origin + y * image.row_stride);
        for (size_t b = x0 * 2; b < x1 * 2; b += 64) _mm_prefetch(row + b, _MM_HINT_T0);
    }
}
#else
void prefetch_band(const Subframe&, size_t, size_t, size_t, size_t) {}
#endif

void transpose_edge(const Subframe& image, size_t x0, size_t x1, size_t y0, size_t y1,
                    size_t x_begin, uint16_t* out) {
    for (size_t x = x0; x < x1; ++x)
        for (size_t y = y0; y < y1; ++y)
            out[(x - x_begin) * image.height + y] = image.origin[y * image.row_stride + x];
}

}  // namespace

void transpose_columns(const Subframe& image, size_t x_begin, size_t x_end, uint16_t* out) {
    const size_t height = image.height;
    // Rows outside, the piece's columns inside: a band of rows is read once, along the rows,
    // while the piece's columns (a few megabytes) stay in the cache and in the address
    // translation buffer; going down whole columns of the frame instead would touch a new page
    // of memory for every row.
    for (size_t by = 0; by < height; by += kBlockY) {
        const size_t by_end = std::min(by + kBlockY, height);
        prefetch_band(image, by_end, std::min(by_end + kBlockY, height), x_begin, x_end);
        size_t x = x_begin;
        for (; x + kTile <= x_end; x += kTile) {
            size_t y = by;
            for (; y + kTile <= by_end; y += kTile)
                transpose_tile(image.origin + y * image.row_stride + x, image.row_stride,
                               out + (x - x_begin) * height + y, height);
            transpose_edge(image, x, x + kTile, y, by_end, x_begin, out);
        }
        transpose_edge(image, x, x_end, by, by_end, x_begin, out);
    }
}

}  // namespace lunvex::alpaca

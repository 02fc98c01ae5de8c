#include "save_tiff_image.h"

#include <stdio.h>
#include <string.h>
#include <tiffio.h>

#define IMAGE_WIDTH 9576u
#define IMAGE_HEIGHT 6380u
#define ROW_BYTES (IMAGE_WIDTH * 2u)

int save_tiff_image(const char *path, const uint16_t *pixels) {
    const unsigned char *source = (const unsigned char *)pixels;
    TIFF *tif = TIFFOpen(path, "w");
    if (tif == NULL) {
        return -1;
    }

    /* A refused field would leave a file that readers take for another image or cannot read
     * at all. Opening has already replaced any older file of this name, so none is left. */
    int fields_set = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)IMAGE_WIDTH) &&
                     TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)IMAGE_HEIGHT) &&
                     TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)16) &&
                     TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)1) &&
                     TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, (uint16_t)SAMPLEFORMAT_UINT) &&
                     TIFFSetField(tif, TIFFTAG_ORIENTATION, (uint16_t)ORIENTATION_TOPLEFT) &&
                     TIFFSetField(tif, TIFFTAG_PLANARCONFIG, (uint16_t)PLANARCONFIG_CONTIG) &&
                     TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, (uint16_t)PHOTOMETRIC_MINISBLACK) &&
                     TIFFSetField(tif, TIFFTAG_COMPRESSION, (uint16_t)COMPRESSION_NONE) &&
                     TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (!fields_set) {
        TIFFClose(tif);
        remove(path);
        return -1;
    }

    /* libtiff may ask for a row wider than the frame's; the tail is zeroed so that no
     * uninitialised heap bytes end up in the file. It answers 0 when it cannot compute the
     * size, so the buffer always holds at least one frame row: the copy below never overruns. */
    tmsize_t row_size = TIFFScanlineSize(tif);
    tmsize_t buffer_size = row_size > (tmsize_t)ROW_BYTES ? row_size : (tmsize_t)ROW_BYTES;
    unsigned char *row = (unsigned char *)_TIFFmalloc(buffer_size);
    if (row == NULL) {
        TIFFClose(tif);
        return -2;
    }
    uint32_t row_bytes = (uint32_t)row_size;

    for (uint32_t r = 0; r < IMAGE_HEIGHT; r++) {
        memcpy(row, source + (size_t)r * ROW_BYTES, ROW_BYTES);
        if (row_bytes > ROW_BYTES) {
            memset(row + ROW_BYTES, 0, row_bytes - ROW_BYTES);
        }
        if (TIFFWriteScanline(tif, row, r, 0) < 0) {
            _TIFFfree(row);
            TIFFClose(tif);
            return -3;
        }
    }

    _TIFFfree(row);
    TIFFClose(tif);
    return 0;
}

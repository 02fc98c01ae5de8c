/* Writes one camera frame as a 16-bit greyscale TIFF file. */
#ifndef SAVE_TIFF_IMAGE_H
#define SAVE_TIFF_IMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the 9576 x 6380 pixels of one frame (row after row, nothing between rows) to `path`,
 * replacing a file of that name. The frame is only read, one row at a time.
 * Returns 0 when written, -1 when the file cannot be opened or libtiff refuses one of its fields
 * (no file is left then), -2 when the row buffer cannot be allocated, -3 when a row cannot be
 * written (the rows before it stay in the file). */
int save_tiff_image(const char *path, const uint16_t *pixels);

#ifdef __cplusplus
}
#endif

#endif

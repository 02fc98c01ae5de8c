/* Saves one frame of a known pattern through the examples' TIFF writer, so that the file can be
 * read back byte for byte without libtiff: row y is the base row turned left by y pixels, base
 * pixel x being x * 6841 modulo 65536, which puts every byte value into the file, line feeds,
 * carriage returns and the end-of-file character of a text-mode write among them.
 * Usage: save_pattern_frame FILE; exit status 0 when saved. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "save_tiff_image.h"

#define WIDTH 9576u
#define HEIGHT 6380u

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: save_pattern_frame FILE\n");
        return 2;
    }
    uint16_t *pixels = malloc((size_t)WIDTH * HEIGHT * sizeof *pixels);
    if (pixels == NULL) {
        fprintf(stderr, "save_pattern_frame: no memory for a frame\n");
        return 1;
    }
    for (size_t y = 0; y < HEIGHT; ++y) {
        for (size_t x = 0; x < WIDTH; ++x)
            pixels[y * WIDTH + x] = (uint16_t)(((x + y) % WIDTH) * 6841u);
    }
    const int status = save_tiff_image(argv[1], pixels);
    free(pixels);
    printf("save_tiff_image: %d\n", status);
    return status == 0 ? 0 : 1;
}

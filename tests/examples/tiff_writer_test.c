/* The examples' TIFF writer when libtiff refuses one of its fields: the save fails with -1 and
 * leaves no file behind. The writer is linked with TIFFSetField wrapped, so that any one field
 * can be refused. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "save_tiff_image.h"

#define FRAME_BYTES ((size_t)9576 * 6380 * 2)
#define NO_TAG 0u

static uint32_t refused_tag = NO_TAG;

int __wrap_TIFFSetField(TIFF *tif, uint32_t tag, ...);

int __wrap_TIFFSetField(TIFF *tif, uint32_t tag, ...) {
    if (tag == refused_tag) {
        return 0;
    }
    va_list values;
    va_start(values, tag);
    int result = TIFFVSetField(tif, tag, values);
    va_end(values);
    return result;
}

struct refusal {
    const char *field;
    uint32_t tag;
};

static const struct refusal refusals[] = {
    {"ImageWidth", TIFFTAG_IMAGEWIDTH},
    {"ImageLength", TIFFTAG_IMAGELENGTH},
    {"BitsPerSample", TIFFTAG_BITSPERSAMPLE},
    {"SamplesPerPixel", TIFFTAG_SAMPLESPERPIXEL},
    {"SampleFormat", TIFFTAG_SAMPLEFORMAT},
    {"Orientation", TIFFTAG_ORIENTATION},
    {"PlanarConfiguration", TIFFTAG_PLANARCONFIG},
    {"PhotometricInterpretation", TIFFTAG_PHOTOMETRIC},
    {"Compression", TIFFTAG_COMPRESSION},
    {"RowsPerStrip", TIFFTAG_ROWSPERSTRIP},
};

static int exists(const char *path) {
    struct stat info;
    return stat(path, &info) == 0;
}

/* libtiff reports a refused or missing field on standard error; the test's own lines say more. */
static void quiet(const char *module, const char *format, va_list values) {
    (void)module;
    (void)format;
    (void)values;
}

int main(void) {
    char folder[] = "/tmp/lunvex_tiff_writer_XXXXXX";
    if (mkdtemp(folder) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    char path[sizeof folder + 32];
    snprintf(path, sizeof path, "%s/image_1.tiff", folder);
    /* Zero pages: the whole frame costs no memory until the one complete save reads it. */
    uint16_t *pixels = calloc(FRAME_BYTES / 2, sizeof *pixels);
    if (pixels == NULL) {
        perror("calloc");
        return 1;
    }
    TIFFSetErrorHandler(quiet);
    TIFFSetWarningHandler(quiet);

    int failures = 0;
    for (size_t i = 0; i < sizeof refusals / sizeof refusals[0]; i++) {
        /* An older image of the same name must not survive as if it were this one. */
        FILE *older = fopen(path, "wb");
        if (older == NULL || fputs("older image", older) < 0 || fclose(older) != 0) {
            perror(path);
            return 1;
        }
        refused_tag = refusals[i].tag;
        int result = save_tiff_image(path, pixels);
        int left = exists(path);
        if (result != -1 || left) {
            printf("FAILED %s refused: returned %d, file %s\n", refusals[i].field, result,
                   left ? "left" : "removed");
            failures++;
        } else {
            printf("ok     %s refused: -1, no file\n", refusals[i].field);
        }
        remove(path);
    }

    /* Without a refusal the same writer still saves the whole image. */
    refused_tag = NO_TAG;
    int result = save_tiff_image(path, pixels);
    uint32_t width = 0;
    uint32_t length = 0;
    TIFF *written = TIFFOpen(path, "r");
    if (written != NULL) {
        TIFFGetField(written, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(written, TIFFTAG_IMAGELENGTH, &length);
        TIFFClose(written);
    }
    if (result != 0 || width != 9576u || length != 6380u) {
        printf("FAILED nothing refused: returned %d, image %ux%u\n", result, width, length);
        failures++;
    } else {
        printf("ok     nothing refused: 0, 9576x6380\n");
    }
    remove(path);
    rmdir(folder);
    free(pixels);
    return failures == 0 ? 0 : 1;
}

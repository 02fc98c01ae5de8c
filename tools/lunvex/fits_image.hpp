// A 16-bit unsigned image as a FITS file. The header comes from cfitsio, so that its cards are
// cfitsio's to the byte; the data do not: cfitsio converts 14,400 pixels at a time and writes
// each piece on its own (about 4,200 writes a frame), where one pass of the library's
// lunvex_fits_data() into a few large buffers does the same at memory speed. The files are the
// same, byte for byte. cfitsio's own image writer stays for what only it does, tile compression,
// and as the reference the fast path is checked and measured against.
#pragma once

#include <fitsio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lunvex::fits {

// Writes the image's header into `file`: fits_create_img() with the axes, then the keywords.
// Returns 0 or the cfitsio status.
using HeaderCards = std::function<int(fitsfile* file)>;

// The primary header that cfitsio writes for `cards`: the cards, END and the blank fill to a
// whole 2880-byte block. 0 or the cfitsio status.
int header_bytes(const HeaderCards& cards, std::string& header);

// Writes `header` and `count` pixels (unsigned, host order) as the FITS data that follow it,
// zero-padded to a whole 2880-byte block, to `fd`. 0 or the errno of the failed write.
int write_image(int fd, const std::string& header, const uint16_t* pixels, size_t count);

// The bytes of the whole file that write_image() writes for `header` and `count` pixels.
size_t image_bytes(const std::string& header, size_t count);

// The same file as write_image(), into memory: `file` holds image_bytes() bytes (2-byte
// aligned) and receives the header, the pixels in one pass and the zero fill. For a program
// that hands the file on in memory rather than writing it (the INDI driver's BLOB).
void fill_image(char* file, const std::string& header, const uint16_t* pixels, size_t count);

enum class Compression { None, Rice };

// The whole file at `path` (a new file) through cfitsio's image
// writer, plain or tile-compressed with Rice (lossless for integers; an empty primary header,
// then the image as a compressed extension, as fpack writes it). 0 or the cfitsio status.
int write_through_cfitsio(const std::string& path, const HeaderCards& cards, const uint16_t* pixels,
                          size_t count, Compression compression);

// cfitsio's words for `status`, with the system's for `error` where there is one: "error
// compressing image (cfitsio status 413; Input/output error)".
std::string status_text(int status, int error);

}  // namespace lunvex::fits

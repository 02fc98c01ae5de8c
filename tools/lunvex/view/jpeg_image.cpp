/*
 * Converts between 8-bit grey pixels and JPEG bytes held in memory. Both directions install an
 * error trap before creating the libjpeg object, so a failure anywhere in the library lands back
 * at their setjmp, where the object is destroyed and failure returned. Rows are packed without
 * padding, and libjpeg's own scanline counter drives each loop.
 */
#include "jpeg_image.hpp"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lunvex::view {
namespace {

// libjpeg reports errors through a callback that must not return; it jumps back to the call,
// which then frees what it held. Nothing with a destructor lives between the setjmp and the
// jump.
struct ErrorTrap {
    // Must stay the first member: on_error casts the library's pointer to it back to the whole
    // trap.
    jpeg_error_mgr manager{};
    std::jmp_buf back{};
    char message[JMSG_LENGTH_MAX] = {};
};

void on_error(j_common_ptr info) {
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->back, 1);
}

struct Buffer {
    // Null with size 0 makes jpeg_mem_dest allocate the output with malloc, hence the free in the
    // destructor.
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~Buffer() { std::free(data); }
};

bool compress(jpeg_compress_struct& info, const uint8_t* pixels, uint32_t width, uint32_t height,
              int quality, Buffer& out) {
    jpeg_mem_dest(&info, &out.data, &out.size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space set above and reset the quality, so this call
    // sits between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // At width 640, scanline 3 starts at byte 1920. The cast only satisfies libjpeg's
        // non-const row type.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t{info.next_scanline} * width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

std::vector<uint8_t> encode_jpeg(const uint8_t* pixels, uint32_t width, uint32_t height,
                                 int quality, std::string& problem) {
    if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        problem = "no JPEG of " + std::to_string(width) + " x " + std::to_string(height);
        return {};
    }
    jpeg_compress_struct info{};
    ErrorTrap trap;
    info.err = jpeg_std_error(&trap.manager);
    // Follows jpeg_std_error, which fills in every handler and would overwrite this one.
    trap.manager.error_exit = on_error;
    Buffer out;
    if (setjmp(trap.back) != 0) {
        // Zeroed at its declaration, info can be destroyed even if creation itself failed.
        jpeg_destroy_compress(&info);
        problem = std::string("JPEG encoding failed: ") + trap.message;
        return {};
    }
    jpeg_create_compress(&info);
    compress(info, pixels, width, height, quality, out);
    jpeg_destroy_compress(&info);
    return {out.data, out.data + out.size};
}

bool decode_jpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& pixels, uint32_t& width,
                 uint32_t& height) {
    jpeg_decompress_struct info{};
    ErrorTrap trap;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = on_error;
    if (setjmp(trap.back) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header picks a default output space, so the override comes after it and before
    // decompression starts. Grey output keeps a row at width bytes.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    pixels.resize(size_t{width} * height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + size_t{info.output_scanline} * width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace lunvex::view

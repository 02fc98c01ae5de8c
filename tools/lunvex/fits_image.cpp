#include "fits_image.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "LunvexClientExtensions.h"
#include "full_writes.hpp"

namespace lunvex::fits {
namespace {

constexpr size_t kBlock = 2880;
constexpr size_t kCard = 80;
// Pixels converted per write: large enough that the system calls cost nothing beside the
// copies, small enough to stay in the processor's cache between the conversion and the write.
constexpr size_t kPiecePixels = size_t{2} << 20;

struct FitsCloser {
    void operator()(fitsfile* file) const {
        int status = 0;
        fits_close_file(file, &status);
    }
};
using FitsFile = std::unique_ptr<fitsfile, FitsCloser>;

// The memory file's buffer is cfitsio's to grow and ours to free.
struct MemoryFile {
    void* bytes = nullptr;
    size_t size = 0;
    ~MemoryFile() { std::free(bytes); }
};

// The zero bytes that fill the data of `count` pixels to a whole block.
size_t data_fill(size_t count) {
    return (kBlock - count * 2 % kBlock) % kBlock;
}

}  // namespace

size_t image_bytes(const std::string& header, size_t count) {
    return header.size() + count * 2 + data_fill(count);
}

void fill_image(char* file, const std::string& header, const uint16_t* pixels, size_t count) {
    std::memcpy(file, header.data(), header.size());
    // A header is whole 2880-byte blocks, so the data after it stay 2-byte aligned.
    char* data = file + header.size();
    lunvex_fits_data(pixels, reinterpret_cast<uint16_t*>(data), count);
    std::memset(data + count * 2, 0, data_fill(count));
}

int header_bytes(const HeaderCards& cards, std::string& header) {
    MemoryFile memory;
    int status = 0;
    fitsfile* raw = nullptr;
    if (fits_create_memfile(&raw, &memory.bytes, &memory.size, kBlock, std::realloc, &status) !=
        0) {
        return status;
    }
    FitsFile file(raw);
    if ((status = cards(raw)) != 0) return status;
    int count = 0;
    int room = 0;
    fits_get_hdrspace(raw, &count, &room, &status);
    header.clear();
    for (int n = 1; n <= count && status == 0; ++n) {
        char card[FLEN_CARD] = "";
        fits_read_record(raw, n, card, &status);
        // cfitsio hands a card back without its trailing blanks.
        const size_t start = header.size();
        header.append(card).resize(start + kCard, ' ');
    }
    header.append("END").resize((header.size() + kBlock - 1) / kBlock * kBlock, ' ');
    // Closed as it is, the memory file would grow by the whole (empty) data unit: without axes
    // it has none. The header is taken already.
    fits_update_key_lng(raw, "NAXIS", 0, "&", &status);
    return status;
}

int write_image(int fd, const std::string& header, const uint16_t* pixels, size_t count) {
    // The header goes out with the first piece; per writing thread, one buffer for all frames.
    thread_local std::unique_ptr<uint16_t[]> piece;
    thread_local size_t piece_header = 0;
    const size_t header_pixels = (header.size() + 1) / 2;
    if (!piece || piece_header < header_pixels) {
        piece.reset(new uint16_t[header_pixels + kPiecePixels]);
        piece_header = header_pixels;
    }
    auto* bytes = reinterpret_cast<char*>(piece.get());
    std::memcpy(bytes, header.data(), header.size());
    size_t head = header.size();
    for (size_t done = 0; done < count;) {
        const size_t now = std::min(kPiecePixels, count - done);
        // A header is whole 2880-byte blocks, so the data after it stay 2-byte aligned.
        lunvex_fits_data(pixels + done, reinterpret_cast<uint16_t*>(bytes + head), now);
        if (const int error = write_fully(fd, bytes, head + now * 2); error != 0) return error;
        done += now;
        head = 0;
    }
    // Without pixels the header is still in the buffer, and goes out with the (empty) fill.
    const size_t fill = data_fill(count);
    std::memset(bytes + head, 0, fill);
    return write_fully(fd, bytes, head + fill);
}

int write_through_cfitsio(const std::string& path, const HeaderCards& cards, const uint16_t* pixels,
                          size_t count, Compression compression) {
    int status = 0;
    fitsfile* raw = nullptr;
    // The disk-file call takes the name as it is, without cfitsio's extended name syntax.
    if (fits_create_diskfile(&raw, path.c_str(), &status) != 0) return status;
    FitsFile file(raw);
    if (compression == Compression::Rice) fits_set_compression_type(raw, RICE_1, &status);
    if (status == 0) status = cards(raw);
    fits_write_img(raw, TUSHORT, 1, static_cast<LONGLONG>(count), const_cast<uint16_t*>(pixels),
                   &status);
    fits_close_file(file.release(), &status);
    return status;
}

std::string status_text(int status, int error) {
    char words[FLEN_STATUS] = "";
    fits_get_errstatus(status, words);
    std::string text = std::string(words) + " (cfitsio status " + std::to_string(status);
    if (error != 0) text.append("; ").append(std::strerror(error));
    return text + ")";
}

}  // namespace lunvex::fits

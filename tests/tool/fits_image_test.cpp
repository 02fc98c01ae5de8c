// The tool's FITS writer against cfitsio's own image writer: the same header and pixels give
// the same file, byte for byte, written to a file and built in memory, for a whole frame and for
// the shapes that reach the edges of its pieces and of the 2880-byte blocks; the conversion with
// known answers; and the failures a disk can give, as errno values.
#include "fits_image.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "LunvexClientExtensions.h"
#include "temp_folder.hpp"

namespace lunvex::fits {
namespace {

// Each comparison sends one set of header cards and one pixel buffer down two routes, cfitsio's
// and the tool's, and compares the bytes that come back. header_of returns a callback that either
// route runs on a fitsfile of its own, so both headers come from the same calls. pixels_of repeats
// its values for a given count, and the fixture holds the folder that both files go to. Two
// further tests check single pixels against known bytes and write errors against errno values, and
// the last reads a Rice file back through cfitsio.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator takes the bytes as they are; istream_iterator would skip those that look
    // like white space, and pixel data hold such bytes.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keywords of every type the tool writes, a long string among them.
HeaderCards header_of(long width, long height) {
    // Width and height are captured by value because the callback runs after header_of has
    // returned. The cfitsio calls share one status: after a failure the later ones do nothing and
    // leave it unchanged, so checking it once at the end is enough.
    return [=](fitsfile* file) {
        int status = 0;
        long axes[2] = {width, height};
        // USHORT_IMG makes cfitsio declare signed 16-bit data with BZERO 32768, since FITS has no
        // unsigned 16-bit type. The first axis is the one that varies fastest, so width comes
        // before height.
        fits_create_img(file, USHORT_IMG, 2, axes, &status);
        double exposure = 0.2;
        int offset = 100;
        // Larger than 32 bits can hold: cut to 32 bits it would read 3755744309. TLONGLONG below
        // has to match this variable's type, because cfitsio gets just an untyped pointer.
        long long frame = 12345678901LL;
        fits_write_key(file, TDOUBLE, "EXPTIME", &exposure, "exposure time [s]", &status);
        // For TSTRING the pointer is the text itself, not the address of a variable as for the
        // numbers. The cast is there because the parameter is not const.
        fits_write_key(file, TSTRING, "DATE-OBS", const_cast<char*>("2027-01-04T10:00:00.123456"),
                       "UTC start of exposure, from the frame timestamp", &status);
        fits_write_key(file, TINT, "OFFSET", &offset, "black level", &status);
        fits_write_key(file, TLONGLONG, "FRAMENUM", &frame, "frame number", &status);
        // The value is 94 characters long and a card has room for 68 between its quotes, so one
        // card cannot hold it.
        fits_write_key(file, TSTRING, "IMAGETYP",
                       const_cast<char*>("A Light Frame with a name longer than one card holds, "
                                         "which cfitsio continues on further cards"),
                       "type of image", &status);
        return status;
    };
}

// Every pixel value that matters to the conversion, then noise.
std::vector<uint16_t> pixels_of(size_t count) {
    std::vector<uint16_t> pixels(count);
    // The fixed seed and the generator's standardised sequence give the same pixels on each call
    // and each machine, so a difference can be reproduced.
    std::mt19937 noise(7);
    // The values around 0x8000 are where flipping the top bit wraps, and 0x1234 has two different
    // bytes, so a missing byte swap shows.
    const uint16_t edges[] = {0, 1, 0x7fff, 0x8000, 0x8001, 0xfffe, 0xffff, 0x1234};
    for (size_t i = 0; i < count; ++i) {
        // The generator yields 32 bits and the cast keeps the low 16. The 7 by 3 shape, with 21
        // pixels, gets the eight edge values and 13 of noise; a count of 0 gives an empty vector.
        pixels[i] = i < std::size(edges) ? edges[i] : static_cast<uint16_t>(noise());
    }
    return pixels;
}

// GoogleTest builds a new fixture for each test, so each has its own folder, made when folder_ is
// initialised. TearDown also runs after a failed ASSERT in the test body, so the large files do
// not stay behind.
class FitsImage : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // The fast writer's file.
    std::string written(const HeaderCards& cards, const std::vector<uint16_t>& pixels) {
        std::string header;
        // EXPECT and not ASSERT in this helper: a failing ASSERT returns without a value, which a
        // function returning a string cannot do.
        EXPECT_EQ(header_bytes(cards, header), 0);
        const std::string file = path("fast.fits");
        // The name is the same for each shape, so O_TRUNC matters: without it, a shorter file
        // written over a longer one would keep the old tail.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write_image(fd, header, pixels.data(), pixels.size()), 0);
        ::close(fd);
        return file_bytes(file);
    }

    std::string folder_ = test::make_temp_folder("lunvex-fits-");
};

TEST_F(FitsImage, writes_the_file_that_cfitsio_writes_byte_for_byte) {
    struct Shape {
        const char* what;
        long width, height;
    };
    // Padding differs by shape: 7 by 3 is 42 bytes and needs 2838 more to fill its block, while
    // 1440 pixels are 2880 bytes and need none. The whole frame, 122189760 bytes, fills 42427
    // blocks exactly. 2049 by 1025 is 4200450 bytes, which leaves 1410 in the last block. Without
    // pixels the file is its header alone.
    const Shape shapes[] = {
        {"a whole frame", 9576, 6380},
        {"data that end inside a block, after a rest of fewer than 16 pixels", 7, 3},
        {"data of exactly one block", 1440, 1},
        {"more than one piece, ending in the middle of one", 2049, 1025},
        {"no pixels", 0, 0},
    };
    int round = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const auto pixels = pixels_of(static_cast<size_t>(shape.width * shape.height));
        // The counter gives each reference a name of its own, so cfitsio does not meet a file from
        // an earlier round.
        const std::string reference = path("cfitsio" + std::to_string(round++) + ".fits");
        ASSERT_EQ(write_through_cfitsio(reference, header_of(shape.width, shape.height),
                                        pixels.data(), pixels.size(), Compression::None),
                  0);
        const std::string expected = file_bytes(reference);
        const std::string actual = written(header_of(shape.width, shape.height), pixels);
        // The sizes must agree before going on, as the buffer and the memcmp below are sized by
        // the expected file.
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_EQ(actual.size() % 2880, 0u);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch,
        // over 100 MB each for a whole frame.
        EXPECT_TRUE(actual == expected) << "the files differ";
        std::filesystem::remove(path("fast.fits"));
        // The same file built in memory, as the INDI driver hands it to indiserver; the bytes
        // past the file are the caller's and stay as they were.
        std::string header;
        ASSERT_EQ(header_bytes(header_of(shape.width, shape.height), header), 0);
        ASSERT_EQ(image_bytes(header, pixels.size()), expected.size());
        // A file of whole 2880-byte blocks has an even size, so half of it plus one leaves exactly
        // one guard word: 5760 bytes give 2881 words, the last of them past the end. Using
        // uint16_t elements also aligns the buffer for 16-bit access.
        std::vector<uint16_t> memory(expected.size() / 2 + 1, 0xa5a5);
        fill_image(reinterpret_cast<char*>(memory.data()), header, pixels.data(), pixels.size());
        EXPECT_TRUE(std::memcmp(memory.data(), expected.data(), expected.size()) == 0)
            << "the file in memory differs";
        EXPECT_EQ(memory.back(), 0xa5a5) << "written past the file's end";
    }
}

TEST(FitsPixels, flip_the_top_bit_and_store_big_endian) {
    // BZERO 32768: 0 is stored as -32768 (0x8000), 0xffff as 32767 (0x7fff).
    const std::vector<std::pair<uint16_t, std::pair<uint8_t, uint8_t>>> cases = {
        {0x0000, {0x80, 0x00}}, {0xffff, {0x7f, 0xff}}, {0x8000, {0x00, 0x00}},
        {0x7fff, {0xff, 0xff}}, {0x1234, {0x92, 0x34}}, {0xab01, {0x2b, 0x01}}};
    // Enough of them for the vector part and the rest of the loop.
    std::vector<uint16_t> in, out(cases.size() * 5);
    // Six cases five times over make 30 pixels, which is more than 16 and no multiple of it.
    for (int copy = 0; copy < 5; ++copy) {
        for (const auto& c : cases) in.push_back(c.first);
    }
    ASSERT_EQ(lunvex_fits_data(in.data(), out.data(), in.size()), 0);
    // The refused calls stand between the conversion and the check of its result, so one that
    // wrote another value to out before returning would show at pixel 0. Null pointers are
    // accepted when the count is 0.
    EXPECT_EQ(lunvex_fits_data(nullptr, out.data(), 1), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_fits_data(in.data(), nullptr, 1), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_fits_data(nullptr, nullptr, 0), 0);
    for (size_t i = 0; i < in.size(); ++i) {
        // Looking at single bytes makes the check independent of the machine's byte order. For
        // 0x1234, 4660 - 32768 is -28108, or 0x9234, so 0x92 must come first.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&out[i]);
        const auto& want = cases[i % cases.size()].second;
        EXPECT_EQ(bytes[0], want.first) << "pixel " << i;
        EXPECT_EQ(bytes[1], want.second) << "pixel " << i;
    }
}

TEST_F(FitsImage, reports_the_errno_of_a_failed_write) {
    std::string header;
    ASSERT_EQ(header_bytes(header_of(9576, 6380), header), 0);
    const auto pixels = pixels_of(9576 * 6380);
    // On Linux a write to /dev/full fails with ENOSPC, which gives a full disk without filling
    // one.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(write_image(full, header, pixels.data(), pixels.size()), ENOSPC);
    ::close(full);
    // The descriptor is valid but not open for writing, so the write fails with EBADF before the
    // device matters. The error is expected as the return value, not as -1 with errno set.
    const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    EXPECT_EQ(write_image(read_only, header, pixels.data(), pixels.size()), EBADF);
    ::close(read_only);
}

TEST_F(FitsImage, compresses_with_rice_without_losing_a_pixel_or_a_keyword) {
    const long width = 9576, height = 64;
    const auto pixels = pixels_of(static_cast<size_t>(width * height));
    const std::string file = path("frame.fits.fz");
    ASSERT_EQ(write_through_cfitsio(file, header_of(width, height), pixels.data(), pixels.size(),
                                    Compression::Rice),
              0);
    int status = 0;
    fitsfile* raw = nullptr;
    // fits_open_diskfile takes the name literally, without cfitsio's bracket syntax for filters
    // and sections. A failure must end the test here, as raw would not be usable below.
    ASSERT_EQ(fits_open_diskfile(&raw, file.c_str(), READONLY, &status), 0);
    int kind = 0;
    // cfitsio stores a compressed image as a binary table, which cannot be the primary HDU, so the
    // image is in the second one; HDU numbers start at 1.
    fits_movabs_hdu(raw, 2, &kind, &status);
    int compressed = fits_is_compressed_image(raw, &status);
    std::vector<uint16_t> back(pixels.size());
    int null_seen = 0;
    // Pixel numbers start at 1 too. Reading as TUSHORT applies BZERO, so the values come back as
    // they were before the write, and the null pointer for the null value turns off the check for
    // undefined pixels.
    fits_read_img(raw, TUSHORT, 1, static_cast<LONGLONG>(back.size()), nullptr, back.data(),
                  &null_seen, &status);
    long long frame = 0;
    fits_read_key(raw, TLONGLONG, "FRAMENUM", &frame, nullptr, &status);
    fits_close_file(raw, &status);
    // One check covers the calls since the open, because cfitsio carries the first error through
    // the shared status.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(compressed, 1);
    EXPECT_TRUE(back == pixels);
    EXPECT_EQ(frame, 12345678901LL);
}

}  // namespace
}  // namespace lunvex::fits

/*
 * Stores one camera frame in a folder as FITS, Rice-compressed FITS, TIFF, or raw pixels with a
 * JSON side file. write_frame() picks the format's writer and hands it to write_then_rename(),
 * which lets it fill a temporary file in the same folder and gives that its final name only when
 * the write succeeded and the caller's check, if there is one, still holds. Errors travel as errno
 * values, into which cfitsio's status codes are translated on the way, and the words for the user
 * end up in `problem`.
 */
#include "frame_files.hpp"

#include <fcntl.h>
#include <fitsio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "LunvexClient.h"
#include "fits_image.hpp"
#include "full_writes.hpp"
#include "output_folder.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

constexpr long kWidth = LUNVEX_FRAME_WIDTH;
constexpr long kHeight = LUNVEX_FRAME_HEIGHT;
constexpr const char* kSoftware = "lunvex " LUNVEX_VERSION_STRING;

// cfitsio keeps no errno: a failed write on a folder that cannot hold another frame is a full
// disk, which the user must hear about as such.
int write_error(const std::string& folder) {
    // The room is measured while the partial file is still there, and against an uncompressed
    // frame. The product is formed in 64 bits, as a block count times a block size can pass 32.
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) == 0 &&
        uint64_t{space.f_bavail} * space.f_frsize < LUNVEX_FRAME_BYTES) {
        return ENOSPC;
    }
    return errno != 0 ? errno : EIO;
}

// Goes into the TIFF's description and into the raw file's side file. Raw pixels carry nothing
// about themselves, so size, pixel type and row order have to be in it.
std::string describe(const FrameMeta& m) {
    JsonObject description;
    description.add("frame", m.frame_number)
        .add("timestamp_us", m.timestamp_us)
        .add("date_obs", utc_text(static_cast<int64_t>(m.timestamp_us)))
        .add("exposure_s", m.exposure_s)
        .add("gain_db", m.gain_db)
        .add("offset", m.offset)
        .add("image_type", m.image_type)
        .add("instrument", m.instrument)
        .add("serial", m.serial)
        .add("camera_ip", m.camera_ip)
        .add("fpga_version", m.fpga_version)
        .add("firmware_version", m.firmware_version)
        .add("width", int64_t{kWidth})
        .add("height", int64_t{kHeight})
        .add("pixel", "uint16 little-endian")
        .add("row_order", "top-down");
    if (m.ccd_temp_c) description.add("ccd_temp_c", *m.ccd_temp_c);
    if (m.set_temp_c) description.add("set_temp_c", *m.set_temp_c);
    return description.str();
}

// The FITS header of a frame, written by cfitsio into `raw` (see fits_image.hpp for where it
// goes from there).
int write_fits_header(fitsfile* raw, const FrameMeta& m) {
    // One status runs through all the calls: cfitsio's functions do nothing once it is non-zero,
    // so the first failure is the one returned and no call needs a check of its own.
    int status = 0;
    long axes[2] = {kWidth, kHeight};
    // USHORT_IMG is BITPIX 16 with BZERO 32768, the convention for unsigned 16-bit data.
    fits_create_img(raw, USHORT_IMG, 2, axes, &status);
    // fits_write_key() takes an untyped pointer and goes by the type code beside it, so each
    // number is first put into a variable of exactly that type: frame_number becomes a long long
    // for TLONGLONG.
    double exposure = m.exposure_s;
    double gain = m.gain_db;
    int offset = m.offset;
    long long frame = static_cast<long long>(m.frame_number);
    int one = 1;
    const std::string date = utc_text(static_cast<int64_t>(m.timestamp_us));
    const std::string serial = std::to_string(m.serial);
    const std::string stamp = std::to_string(m.timestamp_us);
    fits_write_key(raw, TDOUBLE, "EXPTIME", &exposure, "exposure time [s]", &status);
    fits_write_key(raw, TSTRING, "DATE-OBS", const_cast<char*>(date.c_str()),
                   "UTC start of exposure, from the frame timestamp", &status);
    if (m.ccd_temp_c) {
        double temperature = *m.ccd_temp_c;
        fits_write_key(raw, TDOUBLE, "CCD-TEMP", &temperature, "sensor temperature [C]", &status);
    }
    if (m.set_temp_c) {
        double setpoint = *m.set_temp_c;
        fits_write_key(raw, TDOUBLE, "SET-TEMP", &setpoint, "cooling set point [C]", &status);
    }
    fits_write_key(raw, TDOUBLE, "GAIN", &gain, "sensor gain [dB]", &status);
    fits_write_key(raw, TINT, "OFFSET", &offset, "black level", &status);
    fits_write_key(raw, TSTRING, "IMAGETYP", const_cast<char*>(m.image_type.c_str()),
                   "type of image", &status);
    fits_write_key(raw, TSTRING, "INSTRUME", const_cast<char*>(m.instrument.c_str()),
                   "camera model", &status);
    fits_write_key(raw, TSTRING, "CAMSERIA", const_cast<char*>(serial.c_str()),
                   "camera serial number", &status);
    fits_write_key(raw, TSTRING, "FPGAVER", const_cast<char*>(m.fpga_version.c_str()),
                   "camera FPGA version", &status);
    fits_write_key(raw, TSTRING, "FWVER", const_cast<char*>(m.firmware_version.c_str()),
                   "camera firmware version", &status);
    fits_write_key(raw, TLONGLONG, "FRAMENUM", &frame, "frame number in this capture", &status);
    fits_write_key(raw, TSTRING, "CAMSTAMP", const_cast<char*>(stamp.c_str()),
                   "camera timestamp [us]", &status);
    fits_write_key(raw, TINT, "XBINNING", &one, "horizontal binning", &status);
    fits_write_key(raw, TINT, "YBINNING", &one, "vertical binning", &status);
    fits_write_key(raw, TSTRING, "ROWORDER", const_cast<char*>("TOP-DOWN"),
                   "first row written is the top of the image", &status);
    fits_write_key(raw, TSTRING, "SWCREATE", const_cast<char*>(kSoftware), "capture software",
                   &status);
    return status;
}

// 0 or an errno value: the header in memory, then header and pixels in a few large writes.
int write_fits(int fd, const uint16_t* pixels, const FrameMeta& m) {
    std::string header;
    // write_fits_header() runs inside this call, on a file in memory, so a refused keyword is
    // noticed before a byte reaches `fd`.
    if (fits::header_bytes([&](fitsfile* raw) { return write_fits_header(raw, m); }, header) != 0) {
        return EINVAL;  // a keyword cfitsio refuses: no file could hold it
    }
    return fits::write_image(fd, header, pixels, LUNVEX_FRAME_PIXELS);
}

// 0 or a cfitsio status: tile compression is cfitsio's own.
int write_compressed_fits(const std::string& path, const uint16_t* pixels, const FrameMeta& m) {
    return fits::write_through_cfitsio(
        path, [&](fitsfile* raw) { return write_fits_header(raw, m); }, pixels, LUNVEX_FRAME_PIXELS,
        fits::Compression::Rice);
}

void quiet_tiff_handler(const char*, const char*, va_list) {}

int write_tiff(const std::string& path, const uint16_t* pixels, const FrameMeta& m) {
    // libtiff's handlers are global to the process, and the default ones print to standard error.
    // Here errors reach the caller through return values and errno instead.
    TIFFSetErrorHandler(quiet_tiff_handler);
    TIFFSetWarningHandler(quiet_tiff_handler);
    // Cleared so that a failure which sets no errno comes out as EIO, not as some older error.
    errno = 0;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return errno != 0 ? errno : EIO;
    // The DateTime tag holds whole seconds, so the microseconds are cut off here and stay in the
    // description. gmtime_r() counts years from 1900 and months from 0: tm_year 124 with tm_mon 0
    // prints as 2024:01.
    const time_t seconds = static_cast<time_t>(m.timestamp_us / 1'000'000);
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    char date[64];
    std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    const std::string description = describe(m);
    constexpr uint32_t kRowsPerStrip = 64;
    // The tags have to be set before the first strip is written. TIFFSetField() is variadic and
    // converts nothing, so the long constants are made uint32_t by hand; the chain stops at the
    // first tag that is refused.
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t{kWidth}) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t{kHeight}) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip) &&
              TIFFSetField(tiff, TIFFTAG_DATETIME, date) &&
              TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str()) &&
              TIFFSetField(tiff, TIFFTAG_SOFTWARE, kSoftware);
    const size_t strip_pixels = size_t{kRowsPerStrip} * kWidth;
    for (uint32_t strip = 0; ok && strip * kRowsPerStrip < kHeight; ++strip) {
        const size_t first = size_t{strip} * strip_pixels;
        // The last strip holds only the rows that are left: a height of 100 would give strips of
        // 64 and 36 rows. Without the limit it could read past the end of `pixels`.
        const size_t count = std::min(strip_pixels, size_t{LUNVEX_FRAME_PIXELS} - first);
        errno = 0;
        ok = TIFFWriteEncodedStrip(tiff, strip, const_cast<uint16_t*>(pixels + first),
                                   static_cast<tmsize_t>(count * 2)) >= 0;
    }
    // Saved first, because TIFFClose() does file work of its own that can change errno.
    const int error = errno;
    TIFFClose(tiff);
    return ok ? 0 : (error != 0 ? error : EIO);
}

// A new file at `path`, filled by `fill` (which returns 0 or an errno value).
template <typename Fill>
int write_new_file(const std::string& path, Fill fill) {
    // 0666 as for any new file: the umask, not the tool, decides who may read the frames.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = fill(fd);
    // Some file systems report a failed write only at close, so its result counts too; an earlier
    // error from `fill` is kept, being nearer the cause.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

int write_all(const std::string& path, const void* bytes, size_t size) {
    return write_new_file(path, [&](int fd) { return fits::write_fully(fd, bytes, size); });
}

// The same folder keeps the later rename within one file system. "a.raw" becomes ".a.raw.part",
// which neither a plain listing nor a search by extension shows as a finished frame.
std::string temporary_name(const std::string& folder, const std::string& final_name) {
    return path_in(folder, "." + final_name + ".part");
}

// A frame file is never replaced: a name that exists holds another frame (of an earlier run, or
// of this one through a pattern that repeats), and losing it silently would lose data. Where
// the file system cannot rename without replacing, a hard link does the same.
int rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean that the file system or the kernel does not know the flag. Anything
    // else, such as EEXIST for a taken name, is the answer itself.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // link() fails with EEXIST when `to` exists, so checking and naming are one step here too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

// Writes through `write` into the temporary name and renames it once `intact` (where given)
// agrees; nothing stays on failure. `stored_bytes`, where given, receives the file's size.
template <typename Write>
int write_then_rename(const std::string& folder, const std::string& final_name, Write write,
                      std::string& problem, uint64_t* stored_bytes = nullptr,
                      const StillIntact& intact = {}) {
    const std::string temporary = temporary_name(folder, final_name);
    const std::string target = path_in(folder, final_name);
    ::unlink(temporary.c_str());  // a leftover of a killed run
    problem.clear();              // `write` may name the cause where an errno value cannot
    errno = 0;
    int error = write(temporary);
    struct stat written {};
    if (error == 0 && stored_bytes != nullptr) {
        error = ::stat(temporary.c_str(), &written) == 0 ? 0 : errno;
        *stored_bytes = static_cast<uint64_t>(written.st_size);
    }
    // Asked after the last pixel has been read and before the final name is given; asked earlier,
    // it would miss a change to the buffer during the write.
    if (error == 0 && intact && !intact()) error = kFrameOverwritten;
    if (error == 0) error = rename_without_replacing(temporary, target);
    if (error != 0) ::unlink(temporary.c_str());
    if (error > 0) {
        problem =
            "cannot write " + target + ": " + (problem.empty() ? std::strerror(error) : problem);
    }
    return error;
}

}  // namespace

int write_frame(Format format, fits::Compression compression, const std::string& folder,
                const std::string& name, const uint16_t* pixels, const FrameMeta& meta,
                std::string& problem, uint64_t* stored_bytes, const StillIntact& intact) {
    const std::string final_name = name + extension_of(format, compression);
    // Holds for the formats that pass a null pointer below, and counts the pixels' bytes without
    // header or side file. The Rice branch passes `stored_bytes` on and gets the real size of the
    // file instead.
    if (stored_bytes != nullptr) *stored_bytes = LUNVEX_FRAME_BYTES;
    switch (format) {
        case Format::Fits:
            if (compression == fits::Compression::Rice) {
                return write_then_rename(
                    folder, final_name,
                    [&](const std::string& path) {
                        const int status = write_compressed_fits(path, pixels, meta);
                        if (status == 0) return 0;
                        // Turns the cfitsio status into an errno value for write_then_rename(). A
                        // full disk leaves `problem` empty, so strerror() names it; otherwise
                        // cfitsio's words say more.
                        const int error = write_error(folder);
                        if (error != ENOSPC) problem = fits::status_text(status, error);
                        return error;
                    },
                    problem, stored_bytes, intact);
            }
            return write_then_rename(
                folder, final_name,
                [&](const std::string& path) {
                    return write_new_file(path,
                                          [&](int fd) { return write_fits(fd, pixels, meta); });
                },
                problem, nullptr, intact);
        case Format::Tiff:
            return write_then_rename(
                folder, final_name,
                [&](const std::string& path) { return write_tiff(path, pixels, meta); }, problem,
                nullptr, intact);
        case Format::Raw: {
            // The side file first: a raw file under its final name always has its description.
            const std::string side = describe(meta) + "\n";
            if (const int error = write_then_rename(
                    folder, name + ".json",
                    [&](const std::string& path) {
                        return write_all(path, side.data(), side.size());
                    },
                    problem);
                error != 0) {
                return error;
            }
            const int error = write_then_rename(
                folder, final_name,
                [&](const std::string& path) {
                    return write_all(path, pixels, LUNVEX_FRAME_BYTES);
                },
                problem, nullptr, intact);
            // This call made the side file, or it would have returned above, so the removal cannot
            // hit another frame's description.
            if (error != 0) ::unlink(path_in(folder, name + ".json").c_str());
            return error;
        }
    }
    problem = "unknown format";
    return EINVAL;
}

}  // namespace lunvex::tool

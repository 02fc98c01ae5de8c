// What a `lunvex capture` writer spends on one frame's file, by form, against one memcpy of the
// frame measured in the same run: raw (one large write), FITS through cfitsio's image writer
// (the tool's old path: 14,400 pixels converted and written at a time), FITS as the tool writes
// it now (the header from cfitsio, the pixels in one vectorised pass and a few large writes),
// and FITS tile-compressed with Rice. Each figure is the writing thread's processor time per
// frame (and the time on the clock beside it), into a tmpfs folder, the frame being the
// simulator's sky; the contenders take turns, rotating, each turn writing a few frames and
// removing each file after its time is taken. The figures are medians over all frames.
//
//   build/bench/fits_write_bench [--rounds N] [--frames N] [--dir TMPFS-FOLDER]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fits_image.hpp"
#include "full_writes.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "protocol/pixel_format.hpp"
#include "sky_render.hpp"
#include "sky_scene.hpp"

namespace {

using lunvex::protocol::kFrameBytes;
using lunvex::protocol::kFramePixels;
namespace fits = lunvex::fits;

constexpr long kWidth = lunvex::protocol::kFrameWidth;
constexpr long kHeight = lunvex::protocol::kFrameHeight;
constexpr long kTmpfsMagic = 0x01021994;

double seconds_of(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The header the tool writes, in its keywords' types and lengths.
int header_cards(fitsfile* file) {
    int status = 0;
    long axes[2] = {kWidth, kHeight};
    fits_create_img(file, USHORT_IMG, 2, axes, &status);
    double exposure = 0.001, gain = 10, temperature = -9.5;
    int offset = 100, one = 1;
    long long frame = 42;
    auto text = [&](const char* key, const char* value, const char* comment) {
        fits_write_key(file, TSTRING, key, const_cast<char*>(value), comment, &status);
    };
    fits_write_key(file, TDOUBLE, "EXPTIME", &exposure, "exposure time [s]", &status);
    text("DATE-OBS", "2027-01-04T10:00:00.123456", "UTC start of exposure");
    fits_write_key(file, TDOUBLE, "CCD-TEMP", &temperature, "sensor temperature [C]", &status);
    fits_write_key(file, TDOUBLE, "GAIN", &gain, "sensor gain [dB]", &status);
    fits_write_key(file, TINT, "OFFSET", &offset, "black level", &status);
    text("IMAGETYP", "Light Frame", "type of image");
    text("INSTRUME", "Lunvex camera", "camera model");
    text("CAMSERIA", "610042", "camera serial number");
    fits_write_key(file, TLONGLONG, "FRAMENUM", &frame, "frame number in this capture", &status);
    fits_write_key(file, TINT, "XBINNING", &one, "horizontal binning", &status);
    fits_write_key(file, TINT, "YBINNING", &one, "vertical binning", &status);
    text("ROWORDER", "TOP-DOWN", "first row written is the top of the image");
    return status;
}

struct Contender {
    const char* name;
    std::function<int(const std::string& path, const uint16_t* pixels)> write;  // 0 or a fault
    std::vector<double> cpu_ms{};
    std::vector<double> wall_ms{};
    double stored_bytes = 0;
};

int new_file(const std::string& path, const std::function<int(int)>& fill) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = fill(fd);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

std::vector<Contender> contenders(uint16_t* copy_target) {
    std::vector<Contender> all;
    all.push_back({"memcpy of the frame (baseline)",
                   [copy_target](const std::string&, const uint16_t* pixels) {
                       std::memcpy(copy_target, pixels, kFrameBytes);
                       return 0;
                   }});
    all.push_back({"raw, one write", [](const std::string& path, const uint16_t* pixels) {
                       return new_file(path, [&](int fd) {
                           return fits::write_fully(fd, pixels, kFrameBytes);
                       });
                   }});
    all.push_back({"FITS through cfitsio (old)", [](const std::string& path, const uint16_t* p) {
                       return fits::write_through_cfitsio(path, header_cards, p, kFramePixels,
                                                          fits::Compression::None);
                   }});
    all.push_back({"FITS, one pass (new)", [](const std::string& path, const uint16_t* pixels) {
                       std::string header;
                       if (const int status = fits::header_bytes(header_cards, header)) {
                           return status;
                       }
                       return new_file(path, [&](int fd) {
                           return fits::write_image(fd, header, pixels, kFramePixels);
                       });
                   }});
    all.push_back({"FITS, Rice tile-compressed", [](const std::string& path, const uint16_t* p) {
                       return fits::write_through_cfitsio(path, header_cards, p, kFramePixels,
                                                          fits::Compression::Rice);
                   }});
    return all;
}

bool is_tmpfs(const std::string& folder) {
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == kTmpfsMagic;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, frames = 4;
    std::string dir = "/dev/shm";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string word = argv[i];
        if (word == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (word == "--frames")
            frames = std::max(1, std::atoi(argv[i + 1]));
        else if (word == "--dir")
            dir = argv[i + 1];
    }
    if (!is_tmpfs(dir)) {
        std::fprintf(stderr, "fits_write_bench: %s is no tmpfs (give --dir)\n", dir.c_str());
        return 2;
    }
    // The simulator's sky, as the tool receives it, touched before any turn.
    auto frame = std::make_unique<uint16_t[]>(kFramePixels);
    auto copy = std::make_unique<uint16_t[]>(kFramePixels);
    std::memset(copy.get(), 0, kFrameBytes);
    lunvex::sim::FrameStamp stamp;
    stamp.sensor = {100, 0, 0, 0, 2200};
    const auto scene = lunvex::sim::sky_scene(stamp.scene);
    lunvex::sim::render_pixels(*scene, stamp, 0, kFramePixels, frame.get());

    std::vector<Contender> all = contenders(copy.get());
    const std::string path = dir + "/.fits_write_bench." + std::to_string(::getpid());
    for (int round = 0; round < rounds; ++round) {
        for (size_t turn = 0; turn < all.size(); ++turn) {
            Contender& c = all[(turn + static_cast<size_t>(round)) % all.size()];
            for (int n = 0; n < frames; ++n) {
                const double cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID);
                const double wall = seconds_of(CLOCK_MONOTONIC);
                if (const int fault = c.write(path, frame.get()); fault != 0) {
                    std::fprintf(stderr, "fits_write_bench: %s failed (%d)\n", c.name, fault);
                    ::unlink(path.c_str());
                    return 1;
                }
                c.cpu_ms.push_back((seconds_of(CLOCK_THREAD_CPUTIME_ID) - cpu) * 1e3);
                c.wall_ms.push_back((seconds_of(CLOCK_MONOTONIC) - wall) * 1e3);
                struct stat info {};
                if (::stat(path.c_str(), &info) == 0) c.stored_bytes = double(info.st_size);
                ::unlink(path.c_str());
            }
        }
    }
    const double base = median(all[0].cpu_ms);
    std::printf(
        "one writer thread, into %s (tmpfs), the simulator's sky; %d rounds of %d frames "
        "a contender, in turns; medians per frame\n",
        dir.c_str(), rounds, frames);
    std::printf("%-32s %9s %9s %9s %10s\n", "", "CPU ms", "x memcpy", "clock ms", "file / raw");
    for (const Contender& c : all) {
        const double cpu = median(c.cpu_ms);
        std::printf("%-32s %9.1f %9.2f %9.1f", c.name, cpu, cpu / base, median(c.wall_ms));
        if (c.stored_bytes > 0) std::printf(" %10.3f", c.stored_bytes / double(kFrameBytes));
        std::printf("\n");
    }
    return 0;
}

// Writing one frame to a file in FITS, TIFF or raw form. Every file is written under a
// temporary name in the same folder and renamed once complete, so a reader (or a crash, or
// Ctrl-C) never meets a partial file under the final name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture_options.hpp"

namespace lunvex::tool {

// What a file says about its frame besides the pixels.
struct FrameMeta {
    uint64_t frame_number = 0;  // 1-based within the capture, per camera
    uint64_t timestamp_us = 0;  // the camera's timestamp: UTC microseconds since 1970
    double exposure_s = 0;
    double gain_db = 0;
    int offset = 0;
    std::optional<double> ccd_temp_c;
    std::optional<int> set_temp_c;
    std::string image_type;
    std::string instrument;
    uint64_t serial = 0;
    std::string camera_ip;
    std::string fpga_version;
    std::string firmware_version;
};

// Writes `pixels` (9576 x 6380, row after row from the top) as `folder`/`name` plus the
// format's extension; FITS tile-compressed with Rice as `.fits.fz`. 0 on success, or an errno
// value with `problem` set and no file left behind, neither under the final nor under the
// temporary name. `stored_bytes`, where given, receives the size of a compressed file (the
// frame's bytes for the others).
// `intact`, where given, is asked once the file is written and before it gets its final name
// whether `pixels` still held the frame all along (they may be a ring slot the receiver can
// overwrite); when it says no, nothing is left behind and the result is kFrameOverwritten.
constexpr int kFrameOverwritten = -1;
using StillIntact = std::function<bool()>;
int write_frame(Format format, fits::Compression compression, const std::string& folder,
                const std::string& name, const uint16_t* pixels, const FrameMeta& meta,
                std::string& problem, uint64_t* stored_bytes = nullptr,
                const StillIntact& intact = {});

}  // namespace lunvex::tool

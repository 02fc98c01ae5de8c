// What `lunvex capture` is asked to do, and the checks that reject bad input before anything
// is sent to a camera.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fits_image.hpp"

namespace lunvex::tool {

enum class Mode { Normal, Fast, Timed, Trigger };
enum class Format { Fits, Tiff, Raw };
// How a frame goes from the ring to its file: straight from the ring slot while a writer is
// free and a copy into a queue buffer otherwise (Auto), always through a copy, or never.
enum class RingCopy { Auto, Always, Never };

struct CaptureOptions {
    std::vector<std::string> cameras;
    std::string host_ip;
    int64_t frames = 0;         // 0: until --duration ends
    double duration_s = 0;      // 0: until --frames are taken
    double exposure_s = 0.1;    // after check_options: exactly what the camera is set to
    std::string exposure_note;  // check_options' note on a time it rounded, else empty
    Mode mode = Mode::Normal;
    std::string at;  // Timed: the start, ISO 8601 UTC
    int64_t start_time_us = 0;
    int64_t began_us = 0;  // when the command began, by the host's clock
    std::optional<double> gain_db;
    std::optional<int> offset;
    std::optional<int> cooling_c;  // switch cooling on to this set point before the capture
    Format format = Format::Fits;
    std::string compress = "none";                            // as given: none or rice
    fits::Compression compression = fits::Compression::None;  // FITS only, from `compress`
    std::string out = ".";
    std::string name = "{serial}_{n}";
    std::string image_type;  // empty: check_options chooses Light Frame, or Bias Frame for 0 s
    unsigned queue = 8;      // frames buffered per camera between copy and disk
    unsigned writers = 4;    // writer threads per camera
    RingCopy copy = RingCopy::Auto;
    bool json = false;
    // Ride out a camera that goes away: connect again and go on, for up to the time-out.
    bool reconnect = false;
    std::optional<double> reconnect_timeout_s;  // as given; check_options sets the default
};

// The options' own checks (ranges, folder, name pattern, start time); the first problem as
// a message for the user, or nullopt when the options are sound.
std::optional<std::string> check_options(CaptureOptions& options, int64_t now_us);

// Parses "2026-12-30T18:00:00Z" or "2026-12-30T18:00:00.5" (UTC) into microseconds since
// 1970; nullopt for anything else.
std::optional<int64_t> parse_utc(const std::string& text);
// "2026-12-30T18:00:00.123456" for microseconds since 1970.
std::string utc_text(int64_t microseconds);

struct NameFields {
    uint64_t frame = 0;
    uint64_t serial = 0;
    std::string camera_ip;
    int64_t timestamp_us = 0;
};
// The file name the pattern gives for a frame (without the format's extension), or nullopt
// with `problem` set for a pattern that names an unknown field or leaves the folder.
std::optional<std::string> expand_name(const std::string& pattern, const NameFields& fields,
                                       std::string* problem = nullptr);
// ".fits", ".fits.fz" (tile-compressed), ".tiff" or ".raw".
const char* extension_of(Format format, fits::Compression compression);

}  // namespace lunvex::tool

/*
 * Checks a capture's options before any camera is contacted and fills in the values derived from
 * them. check_options goes from the cameras and host addresses through exposure, sensor settings,
 * queueing and compression to the start time and the file name, and stops at the first problem. It
 * relies on parse_utc for the timed start and on a trial run of expand_name for the name pattern.
 * expand_name in turn takes its {time} text from utc_text. Times are int64 microseconds since 1970
 * in UTC throughout.
 */
#include "capture_options.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "LunvexClientExtensions.h"
#include "camera_target.hpp"
#include "exposure_rule.hpp"
#include "output_folder.hpp"
#include "timed_start.hpp"

namespace lunvex::tool {
namespace {

// The library's limit is in tenths of a decibel, while the option it is compared with is in whole
// decibels.
constexpr double kLongestGainDb = LUNVEX_GAIN_TENTHS_DB_MAX / 10.0;
constexpr int kHighestOffset = LUNVEX_BLACK_LEVEL_MAX;
constexpr unsigned kMostQueued = 64;
constexpr unsigned kMostWriters = 16;
// Long enough for a camera's power blip or a switch's restart; a day at most.
constexpr double kReconnectTimeoutS = 300;
constexpr double kLongestReconnectTimeoutS = 86400;

// Frame numbers of up to 99999 sort in capture order.
constexpr int kFrameDigits = 5;

}  // namespace

// The compression matters for FITS only, where Rice output gets the double suffix; the other
// formats ignore it.
const char* extension_of(Format format, fits::Compression compression) {
    switch (format) {
        case Format::Fits:
            return compression == fits::Compression::Rice ? ".fits.fz" : ".fits";
        case Format::Tiff:
            return ".tiff";
        case Format::Raw:
            return ".raw";
    }
    // Reached only when the value matches none of the cases above.
    return "";
}

// Accepts YYYY-MM-DDTHH:MM:SS, then optionally a point with one to six digits, then optionally Z.
// Anything else gives nullopt, including a zone offset such as +01:00, which is left in `rest` and
// refused.
std::optional<int64_t> parse_utc(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n stores how many characters were consumed and does not count as a conversion, so a full
    // match returns 6 and `used` marks where the fraction or Z begins.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                    &second, &used) != 6) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        year < 1970) {
        return std::nullopt;
    }
    std::string rest = text.substr(static_cast<size_t>(used));
    int64_t fraction_us = 0;
    if (!rest.empty() && rest[0] == '.') {
        size_t digits = 1;
        // The first digit is worth 100000 microseconds and each later one a tenth of that: .25
        // gives 200000 + 50000 = 250000. After six digits the scale is 0, so a longer run cannot
        // overflow the sum.
        int64_t scale = 100000;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            fraction_us += (rest[digits] - '0') * scale;
            scale /= 10;
            ++digits;
        }
        // `digits` counts the point too: 1 means a point with nothing after it, and more than 7
        // means finer than a microsecond.
        if (digits == 1 || digits > 7) return std::nullopt;
        rest = rest.substr(digits);
    }
    if (rest != "" && rest != "Z") return std::nullopt;
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone. It also
    // carries a second of 60 over, so 18:00:60 becomes 18:01:00.
    const time_t seconds = ::timegm(&fields);
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return int64_t{seconds} * 1'000'000 + fraction_us;
}

// Writes six fraction digits and no Z: 1500000 gives 1970-01-01T00:00:01.500000, which parse_utc
// reads back to the same number.
std::string utc_text(int64_t microseconds) {
    const time_t seconds = static_cast<time_t>(microseconds / 1'000'000);
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  static_cast<long long>(microseconds % 1'000'000));
    return text;
}

// Copies the pattern and replaces each {field} by its value. On failure it returns nullopt and
// puts the reason in `problem`, which may be null when the caller does not want it.
std::optional<std::string> expand_name(const std::string& pattern, const NameFields& fields,
                                       std::string* problem) {
    auto fail = [&](std::string why) -> std::optional<std::string> {
        if (problem != nullptr) *problem = std::move(why);
        return std::nullopt;
    };
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            name += pattern[i];
            continue;
        }
        const size_t close = pattern.find('}', i);
        if (close == std::string::npos) return fail("name pattern has an unclosed {");
        const std::string field = pattern.substr(i + 1, close - i - 1);
        if (field == "n") {
            char number[24];
            // Pads with zeros to five digits, so frame 42 becomes 00042; a larger number is
            // written in full, not cut.
            std::snprintf(number, sizeof number, "%0*llu", kFrameDigits,
                          static_cast<unsigned long long>(fields.frame));
            name += number;
        } else if (field == "serial") {
            name += std::to_string(fields.serial);
        } else if (field == "camera") {
            name += fields.camera_ip;
        } else if (field == "time") {
            std::string time = utc_text(fields.timestamp_us);
            for (char& c : time) {
                // Colons become hyphens in the file name, so 18:00:00 appears as 18-00-00.
                if (c == ':') c = '-';
            }
            name += time;
        } else {
            return fail("name pattern has an unknown field {" + field +
                        "}; known: {n} {serial} {camera} {time}");
        }
        // Leaves i on the closing brace, which the loop's increment then passes. Inserted values
        // are not scanned again, and a } without an opening brace is copied as it stands.
        i = close;
    }
    // One name inside the folder: no separator, no climbing out, nothing hidden.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        name[0] == '.') {
        return fail("name pattern \"" + pattern + "\" would write outside the output folder");
    }
    return name;
}

// Returns the first problem's message, or nullopt when the capture may go ahead. It rewrites `o`
// along the way, so after a refusal some fields may already be changed. `now_us` is the moment a
// timed start is measured against.
std::optional<std::string> check_options(CaptureOptions& o, int64_t now_us) {
    if (o.cameras.empty()) return "name at least one camera";
    for (const std::string& camera : o.cameras) {
        if (!parse_camera_name(camera)) {
            return "camera \"" + camera + "\" is neither an IPv4 address nor a serial number";
        }
    }
    if (!o.host_ip.empty() && !is_ipv4(o.host_ip)) {
        return "--host-ip \"" + o.host_ip + "\" is not an IPv4 address";
    }
    if (!o.host_ip.empty() && o.cameras.size() > 1) {
        return "--host-ip names one host address, but several cameras need one each; leave it "
               "out, or name each camera's as CAMERA@HOST";
    }
    std::vector<std::string> hosts;
    for (const std::string& camera : o.cameras) {
        // Dereferencing is allowed because the loop above has already returned for any camera that
        // does not parse.
        const CameraName name = *parse_camera_name(camera);
        std::string problem;
        hosts.push_back(given_host(name, o.host_ip, problem));
        if (!problem.empty()) return problem;
    }
    if (const std::string shared = shared_host(o.cameras, hosts); !shared.empty()) return shared;
    // Zero frames is accepted only together with a positive duration, which then limits the
    // capture.
    if (o.frames < 0 || (o.frames == 0 && o.duration_s <= 0)) {
        return "--frames must be at least 1 (or give --duration)";
    }
    // Written as a negated comparison so that NaN, for which every ordering test is false, is
    // refused too; the gain and reconnect checks use the same form.
    if (!(o.duration_s >= 0) || o.duration_s > 1e7) return "--duration must be 0 to 10^7 s";
    // The tool uses exposure speeds 1 and 2 only, which share their limits.
    const rules::ExposureChoice exposure =
        rules::choose_exposure(o.exposure_s, LUNVEX_SPEED_NORMAL);
    if (exposure.fit == rules::ExposureFit::Refused) return "--exposure " + exposure.text;
    // From here on the options hold the exposure the rule settled on, which may differ from the
    // one typed; the rule's text, if any, is kept as a note for the caller to print.
    o.exposure_s = exposure.seconds();
    o.exposure_note = exposure.text.empty() ? "" : "--exposure " + exposure.text;
    // A 0 s exposure is a bias frame, unless the user named its type.
    if (o.image_type.empty())
        o.image_type = exposure.exposure_ms == 0 ? "Bias Frame" : "Light Frame";
    if (o.gain_db && !(*o.gain_db >= 0 && *o.gain_db <= kLongestGainDb)) {
        return "--gain must be 0 to 36 dB";
    }
    if (o.offset && (*o.offset < 0 || *o.offset > kHighestOffset)) {
        return "--offset must be 0 to 4095";
    }
    if (o.cooling_c && (*o.cooling_c < -20 || *o.cooling_c > 20)) {
        return "--cooling must be -20 to 20 degrees Celsius";
    }
    if (o.reconnect_timeout_s) {
        if (!o.reconnect) return "--reconnect-timeout applies with --reconnect only";
        if (!(*o.reconnect_timeout_s >= 1 && *o.reconnect_timeout_s <= kLongestReconnectTimeoutS))
            return "--reconnect-timeout must be 1 to 86400 s";
    } else if (o.reconnect) {
        // The default is filled in only with --reconnect; without it the timeout stays unset.
        o.reconnect_timeout_s = kReconnectTimeoutS;
    }
    if (o.reconnect && o.mode == Mode::Timed && o.frames == 1) {
        return "--reconnect needs frames that follow one another; a timed start of one frame "
               "has no later frame to go on with";
    }
    if (o.queue < 1 || o.queue > kMostQueued) return "--queue must be 1 to 64 frames";
    if (o.writers < 1 || o.writers > kMostWriters) return "--writers must be 1 to 16";
    // Lowercased in place, so RICE and Rice match too. The cast to unsigned char is needed because
    // std::tolower is undefined for negative char values.
    for (char& c : o.compress) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (o.compress == "rice") {
        o.compression = fits::Compression::Rice;
    } else if (o.compress != "none") {
        return "--compress \"" + o.compress +
               "\" is not known: none, or rice for lossless "
               "tile compression";
    }
    // Must follow the block above, which sets `compression` from the text.
    if (o.compression != fits::Compression::None && o.format != Format::Fits) {
        return "--compress rice applies to --format fits only";
    }
    if (o.mode == Mode::Timed) {
        if (o.at.empty()) return "--mode timed needs --at, a UTC time such as 2026-12-30T18:00:00Z";
        const auto start = parse_utc(o.at);
        if (!start) return "--at \"" + o.at + "\" is not a UTC time like 2026-12-30T18:00:00Z";
        if (auto problem = timed_start_too_soon(o.at, *start, now_us)) return problem;
        // The parsed start is stored only once it has passed the too-soon check, and only in timed
        // mode.
        o.start_time_us = *start;
    } else if (!o.at.empty()) {
        return "--at applies to --mode timed only";
    }
    std::string problem;
    // A trial expansion with default fields, made for its error message alone, so that a bad
    // pattern is refused now and not when the first frame is to be written.
    if (!expand_name(o.name, NameFields{}, &problem)) return problem;
    // Frames of one capture never share a name: a file is never replaced.
    if (o.frames != 1 && o.name.find("{n}") == std::string::npos &&
        o.name.find("{time}") == std::string::npos) {
        return "the name pattern needs {n} or {time} when more than one frame is captured";
    }
    // Frame numbers and times can coincide between cameras that write to the same folder, so the
    // name must also tell the cameras apart.
    if (o.cameras.size() > 1 && o.name.find("{serial}") == std::string::npos &&
        o.name.find("{camera}") == std::string::npos) {
        return "with several cameras the name pattern needs {serial} or {camera}";
    }
    // Last, once the rest is sound: a folder is made only for a capture that can start.
    return prepare_output_folder(o.out);
}

}  // namespace lunvex::tool

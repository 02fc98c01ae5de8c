/*
 * Turns the command line, and the camera list if one is named, into a CamsimOptions or one error
 * text. parse_options runs parse_words over the arguments, and parse_words hands each option to
 * take(), which checks the value and stores it. A list is read afterwards, because each of its
 * lines goes through the same parse_words on a copy of the finished command line settings. Rules
 * that span several options are checked last, and camera_setups then expands the result into one
 * setup per camera. getopt_long keeps its position in global variables, so two parses must not
 * overlap.
 */
#include "camsim_options.hpp"

#include <getopt.h>

#include <cstdio>
#include <fstream>
#include <string_view>

#include "checked_number.hpp"
#include "fault_text.hpp"
#include "operator_console.hpp"
#include "platform/udp_socket.hpp"

namespace lunvex::camsim {
namespace {

// The ids start at 1000 to stay clear of the characters getopt_long also returns: 'h', 'V', '?'
// and ':'. parse_words relies on this when it tests id >= kCameraIp to tell these options from the
// short ones, so kCameraIp must stay first.
enum OptionId : int {
    kCameraIp = 1000,
    kHostIp,
    kStrangerIp,
    kRate,
    kUnpaced,
    kSerial,
    kAmbient,
    kCoolingRate,
    kRebootMs,
    kNoAnnounce,
    kCameras,
    kFault,
    kConsole,
    kControl,
    kSend,
    kConfig,
    kSeed,
    kStars,
    kPsfFwhm,
    kSkyLevel,
    kHotPixels,
};

// The null third field makes getopt_long return the id in the fourth. The all-zero entry ends the
// table and must stay last. A new option that takes a value also needs a case in take(), or its
// value is dropped by the default branch without a message.
constexpr option kLongOptions[] = {
    {"camera-ip", required_argument, nullptr, kCameraIp},
    {"host-ip", required_argument, nullptr, kHostIp},
    {"stranger-ip", required_argument, nullptr, kStrangerIp},
    {"rate-gbps", required_argument, nullptr, kRate},
    {"unpaced", no_argument, nullptr, kUnpaced},
    {"serial", required_argument, nullptr, kSerial},
    {"ambient", required_argument, nullptr, kAmbient},
    {"cooling-rate", required_argument, nullptr, kCoolingRate},
    {"reboot-ms", required_argument, nullptr, kRebootMs},
    {"no-announce", no_argument, nullptr, kNoAnnounce},
    {"cameras", required_argument, nullptr, kCameras},
    {"fault", required_argument, nullptr, kFault},
    {"console", no_argument, nullptr, kConsole},
    {"control", required_argument, nullptr, kControl},
    {"send", required_argument, nullptr, kSend},
    {"config", required_argument, nullptr, kConfig},
    {"seed", required_argument, nullptr, kSeed},
    {"stars", required_argument, nullptr, kStars},
    {"psf-fwhm", required_argument, nullptr, kPsfFwhm},
    {"sky-level", required_argument, nullptr, kSkyLevel},
    {"hot-pixels", required_argument, nullptr, kHotPixels},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Bounds both --cameras and the number of cameras in a list; the help text repeats the figure.
constexpr unsigned kMaxCameras = 64;

// The ranges printed here are written out by hand and repeat the bounds that take() checks, so a
// changed bound has to be changed in both places.
const char* const kOptionHelp =
    "usage: lunvex-camsim [option...]\n"
    "A simulated camera on this machine's addresses, until SIGINT, SIGTERM or \"quit\".\n"
    "\n"
    "options:\n"
    "  --camera-ip A        the camera's IPv4 address, local to this machine (127.0.0.2)\n"
    "  --host-ip A          the host the camera streams to, pixel port A:2138 (127.0.0.1)\n"
    "  --stranger-ip A      a further local address for the faults from a foreign sender\n"
    "  --rate-gbps R        link rate in Gbit/s on the wire, 0.001 to 400 (10)\n"
    "  --unpaced            no pacing: as fast as the machine sends\n"
    "  --serial N           serial number, 0 to 2^64-1, decimal or 0x hexadecimal (610042)\n"
    "  --ambient C          ambient temperature in degrees Celsius, -50 to 60 (22)\n"
    "  --cooling-rate C     sensor temperature change in degrees per second, 0.001 to 100 (0.3)\n"
    "  --reboot-ms MS       how long a reboot stays silent, 0 to 600000 ms (2000)\n"
    "  --no-announce        no empty datagram to the host at start and after a reboot\n"
    "  --seed N             the scene's stars, hot pixels and noise, 0 to 4294967295 (1592614637)\n"
    "  --stars N            stars in the field, 0 to 200000 (4000)\n"
    "  --psf-fwhm PX        a star's width at half maximum in pixels, 0.5 to 20 (2.5)\n"
    "  --sky-level E        sky in photo-electrons per pixel and second, 0 to 10000000 (2000)\n"
    "  --hot-pixels N       pixels with 30 to 3000 times the dark current, 0 to 1000000 (6000)\n"
    "  --cameras N          N cameras, 1 to 64 (1): camera and host addresses and serial\n"
    "                       numbers count up by one from the given ones\n"
    "  --config FILE        the cameras a file lists, one a line: the options of that camera\n"
    "                       (addresses, serial, rates, temperatures, faults), on top of\n"
    "                       those of the command line; # begins a comment line\n"
    "  --fault TEXT         a fault, as listed below; repeatable\n"
    "  --console            operator commands from standard input even when it is no terminal\n"
    "  --control PATH       operator commands from a control socket (a Unix socket) at PATH\n"
    "  --send COMMAND       with --control: send COMMAND to the running camsim there, print\n"
    "                       its answer and end; repeatable\n"
    "  -h, --help           this text\n"
    "  -V, --version        the program's version\n"
    "\n"
    "Operator commands come from standard input when it is a terminal in the foreground (or\n"
    "with --console) and from the control socket; each answers with one or more lines.\n"
    "\n"
    "exit status: 0 after quit, SIGINT or SIGTERM; 1 when a camera cannot start or the control\n"
    "socket cannot be used; 2 for a wrong command line. With --send: 0 when every command\n"
    "was taken, 1 when one was refused or the socket was not there.\n";

bool ipv4(const char* text) {
    return platform::ipv4_endpoint(text, 0).has_value();
}

// A checked address as a number, first octet highest, for counting addresses on.
uint32_t address_number(const std::string& text) {
    // ntohl puts the last octet in the lowest byte, so that adding 1 steps to the next address.
    // Text that does not parse yields 0, which is why take() checks addresses before they are
    // stored.
    const auto endpoint = platform::ipv4_endpoint(text.c_str(), 0);
    return endpoint ? ntohl(endpoint->sin_addr.s_addr) : 0;
}

std::string address_of_number(uint32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", number >> 24, (number >> 16) & 255u,
                  (number >> 8) & 255u, number & 255u);
    return text;
}

// The option as the user typed it, for messages.
std::string option_name(int id) {
    for (const option& entry : kLongOptions) {
        // The name comes from the table, so an abbreviation that getopt_long accepts, such as
        // --amb, is reported as --ambient. The null test skips the closing entry.
        if (entry.val == id && entry.name != nullptr) return std::string("--") + entry.name;
    }
    return "?";
}

// One option with its value; false with `error` set when refused.
bool take(int id, const char* value, CamsimOptions& out, std::string& error) {
    const std::string name = option_name(id);
    std::string why;
    // Sets the message and returns false in one expression, so that a case can end with "return
    // fail(...)".
    const auto fail = [&](const std::string& reason) {
        error = refusal(name, value, reason);
        return false;
    };
    // The target is written only after the number has passed, so a refused value leaves the
    // earlier setting in place. Both ends of the range are allowed: --ambient 60 is taken,
    // --ambient 60.5 is refused.
    const auto real = [&](Range<double> range, double& target) {
        const auto number = read_real(value, range, why);
        if (!number) return fail(why);
        target = *number;
        return true;
    };
    switch (id) {
        case kCameraIp:
        case kHostIp:
        case kStrangerIp:
            if (!ipv4(value)) return fail("not an IPv4 address (as 127.0.0.2)");
            (id == kCameraIp ? out.camera.camera_ip
             : id == kHostIp ? out.camera.host_ip
                             : out.camera.stranger_ip) = value;
            return true;
        case kRate:
            return real({0.001, 400.0}, out.camera.link_gbps);
        case kAmbient:
            return real({-50.0, 60.0}, out.camera.ambient_celsius);
        case kCoolingRate:
            return real({0.001, 100.0}, out.camera.cooling_rate_c_per_s);
        case kSerial: {
            const auto serial = read_unsigned(value, {0, UINT64_MAX}, why);
            if (!serial) return fail(why);
            out.camera.serial_number = *serial;
            return true;
        }
        case kRebootMs: {
            const auto ms = read_unsigned(value, {0, 600000}, why);
            if (!ms) return fail(why);
            out.camera.reboot_ms = static_cast<unsigned>(*ms);
            return true;
        }
        case kSeed:
        case kStars:
        case kSkyLevel:
        case kHotPixels: {
            // The four settings share one path and differ only in their upper bound and target.
            // The bound is checked on 64 bits before the cast to 32, so --seed 4294967296 is
            // refused instead of wrapping to 0.
            const uint64_t most = id == kSeed       ? UINT32_MAX
                                  : id == kStars    ? sim::kMostStars
                                  : id == kSkyLevel ? sim::kMostSkyLevel
                                                    : sim::kMostHotPixels;
            const auto number = read_unsigned(value, {0, most}, why);
            if (!number) return fail(why);
            auto& sky = out.camera.sky;
            (id == kSeed       ? sky.seed
             : id == kStars    ? sky.star_count
             : id == kSkyLevel ? sky.sky_level
                               : sky.hot_pixel_count) = static_cast<uint32_t>(*number);
            return true;
        }
        case kPsfFwhm:
            return real({sim::kLeastPsfFwhm, sim::kMostPsfFwhm}, out.camera.sky.psf_fwhm_px);
        case kCameras: {
            const auto count = read_unsigned(value, {1, kMaxCameras}, why);
            if (!count) return fail(why);
            out.cameras = static_cast<unsigned>(*count);
            return true;
        }
        case kFault: {
            // The plan gathered so far is passed in, so repeated --fault options build on one
            // another and on the plan parse_options starts from.
            const FaultChange change = apply_fault(value, out.faults);
            if (!change.error.empty()) {
                error = name + " '" + value + "': " + change.error;
                return false;
            }
            // Only a fault that carries a mute touches these fields; a later fault without one
            // leaves an earlier mute standing.
            if (change.mute_ms) {
                out.mute_ms = change.mute_ms;
                out.unplug = change.unplug;
            }
            return true;
        }
        case kControl:
            if (*value == '\0') return fail("empty");
            out.control_path = value;
            return true;
        case kSend:
            out.send.emplace_back(value);
            return true;
        case kConfig:
            if (*value == '\0') return fail("empty");
            out.config_path = value;
            return true;
        // Options without a value end here, their work done in parse_words. For them `value` is
        // null, so nothing on this path may read it.
        default:
            return true;
    }
}

// What is refused only once every option is known.
std::string check_whole(const CamsimOptions& options) {
    // The count is at least 1, by default and by the range in take(), so this cannot wrap below
    // zero.
    const uint64_t last = options.cameras - 1;
    if (address_number(options.camera.camera_ip) + last > UINT32_MAX ||
        address_number(options.camera.host_ip) + last > UINT32_MAX)
        return "--cameras: " + std::to_string(options.cameras) +
               " cameras run past 255.255.255.255";
    // Subtracting from the maximum avoids a sum that would itself overflow 64 bits.
    if (options.camera.serial_number > UINT64_MAX - last)
        return "--cameras: " + std::to_string(options.cameras) + " serial numbers run past 2^64-1";
    if (needs_stranger(options.faults) && options.camera.stranger_ip.empty())
        return "--fault: a stranger's faults need --stranger-ip A, the stranger's address";
    return {};
}

// Options that concern the whole program, not one camera of a list.
bool program_wide(int id) {
    // Also what keeps lists from nesting: --config inside a camera list is refused. An option
    // added for the whole program belongs here, otherwise a list line accepts it and changes only
    // that line's copy.
    return id == kCameras || id == kConsole || id == kControl || id == kSend || id == kConfig ||
           id == 'h' || id == 'V';
}

// Reads the words into `options`; empty, or the error. A camera list's line takes only the
// options of one camera.
std::string parse_words(int argc, char* const* argv, CamsimOptions& options, bool camera_line) {
    optind = 0;  // glibc: start afresh, so that a second parse reads from the top
    opterr = 0;  // the messages below name the option and its value
    std::string error;
    for (;;) {
        // The leading colon in the option string makes a missing value come back as ':' instead of
        // '?', so that the two can have different messages.
        const int id = getopt_long(argc, argv, ":hV", kLongOptions, nullptr);
        if (id == -1) break;
        // After "--serial 7" this is the word "7", not the option. Messages that must name an
        // option taken with its value therefore use option_name; for a missing value the word just
        // read is the option itself.
        const char* typed = argv[optind > 0 ? optind - 1 : 0];  // the word just read
        // An option given a value it takes none for: glibc answers '?', mingw ':'.
        const bool value_for_none =
            id == ':' && std::string_view(typed).find('=') != std::string_view::npos;
        // So --unpaced=3 is reported as unknown option '--unpaced=3', whichever of the two codes
        // the library returns.
        if (id == '?' || value_for_none) {
            // A long option taken with a value it has none for sets optopt to its id.
            const bool long_option = std::string_view(typed).rfind("--", 0) == 0;
            return "unknown option '" +
                   (long_option ? std::string(typed)
                                : std::string("-") + static_cast<char>(optopt)) +
                   "'";
        }
        if (id == ':') return std::string("option '") + typed + "' needs a value";
        if (camera_line && program_wide(id))
            return (id >= kCameraIp ? option_name(id) : std::string(typed)) +
                   ": not for one camera; give it on the command line";
        if (id == 'h') options.help = true;
        if (id == 'V') options.version = true;
        // Zero stands for no pacing and lies outside the range --rate-gbps accepts, so it can't be
        // typed as a rate. Of --unpaced and --rate-gbps the later one wins; on a list line either
        // overrides the command line.
        if (id == kUnpaced) options.camera.link_gbps = 0.0;
        if (id == kNoAnnounce) options.camera.announce_at_start = false;
        if (id == kConsole) options.console = true;
        if (id == kCameras) options.cameras_given = true;
        if (!take(id, optarg, options, error)) return error;
    }
    // glibc moves words that are neither options nor their values to the end of argv, so the first
    // of them is found here even if options followed it.
    if (optind < argc) return std::string("unexpected argument '") + argv[optind] + "'";
    return {};
}

std::string parse_line(const std::string& line, CamsimOptions& options) {
    std::string why;
    auto words = split_words(line, why);
    if (!words) return why;
    // getopt_long starts at the second word, so a program name has to fill the first. It is
    // inserted before the pointers below are taken, since inserting moves the strings.
    words->insert(words->begin(), "lunvex-camsim");
    std::vector<char*> argv;
    // These pointers reach into `words`, which lives until parse_words returns; take() must
    // therefore copy what it keeps of a value.
    for (auto& word : *words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return parse_words(static_cast<int>(words->size()), argv.data(), options, true);
}

// The cameras of the list, each on top of the command line's settings.
std::string read_camera_list(CamsimOptions& options) {
    std::ifstream file(options.config_path);
    if (!file) return "--config: cannot read " + options.config_path;
    std::string line;
    // Runs parallel to options.listed: entry i is the file line that gave camera i, needed because
    // skipped lines make the two counts differ.
    std::vector<size_t> line_of;
    for (size_t number = 1; std::getline(file, line); ++number) {
        // Only a # that comes first makes a comment; later in a line it is an ordinary word and
        // ends as an unexpected argument. Counting \r as blank lets files with Windows line ends
        // be read.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string place = options.config_path + ":" + std::to_string(number) + ": ";
        // A fresh copy for each line, so one line's settings don't leak into the next. Faults on
        // the line are added to those of the command line.
        CamsimOptions camera = options;
        if (std::string error = parse_line(line, camera); !error.empty()) return place + error;
        if (needs_stranger(camera.faults) && camera.camera.stranger_ip.empty())
            return place + "a stranger's faults need --stranger-ip A";
        // The address may be inherited: two lines that both leave out --camera-ip have the same
        // one, and the second is refused with the number of the first.
        for (size_t i = 0; i < options.listed.size(); ++i) {
            if (options.listed[i].config.camera_ip == camera.camera.camera_ip)
                return place + "camera address " + camera.camera.camera_ip +
                       " is already that of line " + std::to_string(line_of[i]);
        }
        if (options.listed.size() >= kMaxCameras)
            return place + "more than " + std::to_string(kMaxCameras) + " cameras";
        options.listed.push_back({camera.camera, camera.faults, camera.mute_ms});
        line_of.push_back(number);
    }
    if (options.listed.empty()) return "--config: " + options.config_path + " lists no camera";
    return {};
}

}  // namespace

// The separate in_word flag lets an empty pair of quotes count as a word, which an empty `word`
// alone could not show. Quotes may also stand inside a word: a"b c"d gives the one word ab cd.
// There is no escape character, so a word cannot contain a double quote.
std::optional<std::vector<std::string>> split_words(const std::string& line, std::string& why) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quoted) {
        why = "a quote is not closed";
        return std::nullopt;
    }
    if (in_word) words.push_back(word);
    return words;
}

ParsedOptions parse_options(int argc, char* const* argv) {
    ParsedOptions result;
    CamsimOptions options;
    // Set before parsing, because --fault changes this plan in place.
    options.faults = operator_plan();
    result.error = parse_words(argc, argv, options, false);
    if (result.error.empty() && !options.config_path.empty()) {
        // cameras_given is tested rather than the count, since --cameras 1 would look the same as
        // the default.
        result.error = options.cameras_given
                           ? "--cameras: not with --config, whose file lists the cameras"
                           : read_camera_list(options);
    }
    // A list skips this check: its addresses and serial numbers are not counted on, and
    // read_camera_list tests each line for the stranger's address itself.
    if (result.error.empty() && options.listed.empty()) result.error = check_whole(options);
    if (result.error.empty() && !options.send.empty() && options.control_path.empty())
        result.error = "--send: needs --control PATH, the running camsim's control socket";
    // Exactly one of the two results is filled: options are present only when the error is empty.
    // This holds for --help too, so a mistake elsewhere on the line is reported instead of the
    // help.
    if (result.error.empty()) result.options = std::move(options);
    return result;
}

std::vector<CameraSetup> camera_setups(const CamsimOptions& options) {
    // The list's cameras are complete already, each with its own addresses and serial number, so
    // nothing is counted on.
    if (!options.listed.empty()) return options.listed;
    std::vector<CameraSetup> cameras;
    const uint32_t camera = address_number(options.camera.camera_ip);
    const uint32_t host = address_number(options.camera.host_ip);
    for (unsigned i = 0; i < options.cameras; ++i) {
        sim::SimulatorConfig config = options.camera;
        config.camera_ip = address_of_number(camera + i);
        config.host_ip = address_of_number(host + i);
        config.serial_number += i;
        cameras.push_back({std::move(config), options.faults, options.mute_ms});
    }
    return cameras;
}

std::string help_text() {
    return std::string(kOptionHelp) + "\n" + kConsoleHelp + "\n" + kFaultHelp;
}

}  // namespace lunvex::camsim

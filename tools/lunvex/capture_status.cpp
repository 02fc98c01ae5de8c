/*
 * Turns a capture's status into one line of JSON and back, and judges whether a record read back
 * still speaks for a running capture. status_json and parse_status have to agree on each key and
 * its type, since one missing or mistyped field voids the entire record. judge_status then sets
 * the parsed record against what the caller looks for, the current time and whether the process is
 * alive. A pid can be reused, so the record also carries the process start, the kind of figure
 * process_start_of takes from a stat line. Nothing here touches files or the clock: callers pass
 * in texts and times.
 */
#include "capture_status.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace lunvex::tool {
namespace {

using Json = nlohmann::ordered_json;
constexpr const char* kFormat = "lunvex capture status 1";

// Typed reads that fail instead of converting: a record with a field of the wrong kind is no
// record.
class Fields {
public:
    explicit Fields(const Json& object) : object_(object) {}
    bool complete() const { return complete_; }

    // A floating-point field takes any JSON number, so 20 will do for 20.0. A signed field takes
    // any integer, and an unsigned one refuses -1. For bool and std::string the plain overloads
    // below are preferred to this template. On a misfit `out` keeps its old value.
    template <typename Number>
    void read(const char* key, Number& out) {
        const auto found = object_.find(key);
        const bool fits = found != object_.end() &&
                          (std::is_floating_point_v<Number>
                               ? found->is_number()
                               : (std::is_signed_v<Number> ? found->is_number_integer()
                                                           : found->is_number_unsigned()));
        if (!fits) {
            complete_ = false;
            return;
        }
        out = found->template get<Number>();
    }
    void read(const char* key, bool& out) {
        const auto found = object_.find(key);
        if (found == object_.end() || !found->is_boolean()) {
            complete_ = false;
            return;
        }
        out = found->get<bool>();
    }
    void read(const char* key, std::string& out) {
        const auto found = object_.find(key);
        if (found == object_.end() || !found->is_string()) {
            complete_ = false;
            return;
        }
        out = found->get<std::string>();
    }

private:
    // Only a reference: the parsed object must outlive this reader.
    const Json& object_;
    // Never set back to true, so one check after the last read covers them all.
    bool complete_ = true;
};

}  // namespace

// A floating-point figure has to be finite: the library writes NaN or infinity as null, which
// parse_status refuses as a number.
std::string status_json(const CaptureStatus& s) {
    const Json record = {{"format", kFormat},
                         {"camera_ip", s.camera_ip},
                         {"host_ip", s.host_ip},
                         {"serial", s.serial},
                         {"pid", s.pid},
                         {"process_start", s.process_start},
                         {"net_namespace", s.net_namespace},
                         {"sequence", s.sequence},
                         {"updated_us", s.updated_us},
                         {"connected", s.connected},
                         {"ended", s.ended},
                         {"mode", s.mode},
                         {"frames_wanted", s.frames_wanted},
                         {"answered", s.answered},
                         {"failure", s.failure},
                         {"temperature_c", s.temperature_c},
                         {"cooler_power_percent", s.cooler_power_percent},
                         {"alarms", s.alarms},
                         {"frames_per_second", s.frames_per_second},
                         {"frames_completed", s.frames_completed},
                         {"frames_broken", s.frames_broken},
                         {"datagrams_dropped", s.datagrams_dropped},
                         {"frames_written", s.frames_written},
                         {"frames_skipped", s.frames_skipped}};
    // With `replace`, invalid UTF-8 in a string becomes the replacement character; the default
    // handler would throw. Indent -1 keeps the record on one line.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<CaptureStatus> parse_status(std::string_view text) {
    // The record is one flat object: anything nested is dropped as it is read, so that no
    // text builds a deep tree.
    const Json::parser_callback_t flat = [](int depth, Json::parse_event_t, Json&) {
        // The root opens at depth 0 and its keys and plain values come at depth 1. What lies
        // inside a nested object or array is at 2 or deeper, so at most an empty container is
        // left, which no typed read accepts.
        return depth <= 1;
    };
    // The final false turns exceptions off: malformed text gives a discarded value, which is not
    // an object and fails the next check.
    const Json record = Json::parse(text.begin(), text.end(), flat, false);
    if (!record.is_object()) return std::nullopt;
    Fields fields(record);
    std::string format;
    CaptureStatus s;
    fields.read("format", format);
    fields.read("camera_ip", s.camera_ip);
    fields.read("host_ip", s.host_ip);
    fields.read("serial", s.serial);
    fields.read("pid", s.pid);
    fields.read("process_start", s.process_start);
    fields.read("net_namespace", s.net_namespace);
    fields.read("sequence", s.sequence);
    fields.read("updated_us", s.updated_us);
    fields.read("connected", s.connected);
    fields.read("ended", s.ended);
    fields.read("mode", s.mode);
    fields.read("frames_wanted", s.frames_wanted);
    fields.read("answered", s.answered);
    fields.read("failure", s.failure);
    fields.read("temperature_c", s.temperature_c);
    fields.read("cooler_power_percent", s.cooler_power_percent);
    fields.read("alarms", s.alarms);
    fields.read("frames_per_second", s.frames_per_second);
    fields.read("frames_completed", s.frames_completed);
    fields.read("frames_broken", s.frames_broken);
    fields.read("datagrams_dropped", s.datagrams_dropped);
    fields.read("frames_written", s.frames_written);
    fields.read("frames_skipped", s.frames_skipped);
    // An empty `failure` or `host_ip` passes, but its key must be there. Keys not read above are
    // ignored.
    if (!fields.complete() || format != kFormat || s.pid <= 0 || s.camera_ip.empty()) {
        return std::nullopt;
    }
    return s;
}

// The order of the checks matters: an ended record stays Ended however old it is and though its
// process has exited, and age counts only while the process lives.
Standing judge_status(const CaptureStatus& s, const StatusWanted& wanted, int64_t now_us,
                      bool process_alive) {
    // A wanted serial decides alone; the address is compared only without one.
    const bool camera =
        wanted.serial ? s.serial == *wanted.serial : s.camera_ip == wanted.camera_ip;
    // Before its connect a capture may not know the host address it will use yet.
    const bool host = wanted.host_ip.empty() || s.host_ip.empty() || s.host_ip == wanted.host_ip;
    if (!camera || !host || s.net_namespace != wanted.net_namespace) return Standing::Foreign;
    if (s.ended) return Standing::Ended;
    if (!process_alive) return Standing::Gone;
    // A record from the future is as untrustworthy as an old one: the clock was set back.
    if (now_us - s.updated_us > kStaleAfterUs || s.updated_us - now_us > kStaleAfterUs) {
        return Standing::Stale;
    }
    // A record exactly kStaleAfterUs old, or that far ahead, is still live.
    return Standing::Live;
}

std::optional<uint64_t> process_start_of(std::string_view stat_text) {
    // The command name in parentheses may hold spaces and parentheses itself: the fields
    // after it begin at its last closing one, with the state as field 3.
    const size_t close = stat_text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat_text.substr(close + 1);
    constexpr int kStartField = 22;
    for (int field = 3; field <= kStartField; ++field) {
        const size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) return std::nullopt;
        rest = rest.substr(begin);
        // The last field has no space after it; its end is then the end of the text, and a further
        // round finds nothing and gives up.
        const size_t end = std::min(rest.find(' '), rest.size());
        if (field == kStartField) {
            const std::string_view digits = rest.substr(0, end);
            // If the start time is the last field, the line's newline is still attached and is cut
            // here.
            const size_t newline = digits.find('\n');
            const std::string_view number = digits.substr(0, newline);
            // Any 19-digit number fits in 64 unsigned bits, whose maximum has 20 digits, so with
            // the digits-only check std::stoull cannot throw for its input.
            if (number.empty() || number.size() > 19 ||
                number.find_first_not_of("0123456789") != std::string_view::npos) {
                return std::nullopt;
            }
            return std::stoull(std::string(number));
        }
        rest = rest.substr(end);
    }
    return std::nullopt;
}

// Pid and camera address together keep the files apart when one process captures from several
// cameras.
std::string status_file_name(int64_t pid, const std::string& camera_ip) {
    return "capture-" + std::to_string(pid) + "-" + camera_ip + ".json";
}

}  // namespace lunvex::tool

/*
 * Answers a GET or PUT on a named member of the camera by looking the name up in a table and
 * running the function stored there on a CameraDevice. run_member() is the way in: it picks the
 * getter or the setter, and refuses a name or a direction the table lacks. Setters read their
 * parameters from the form first; a missing or malformed one is reported through the `bad` text
 * and becomes a bad request, while refusals by the device come back as an Outcome. The image array
 * and the second pixel size are handled outside the table. Nothing here changes after the table is
 * built; the camera's state is kept in the device.
 */
#include "device_members.hpp"

#include <functional>
#include <map>

#include "LunvexClient.h"
#include "LunvexClientExtensions.h"
#include "capture_options.hpp"
#include "timed_start.hpp"

namespace lunvex::alpaca {
namespace {

using Get = std::function<Outcome(CameraDevice&)>;
// A PUT reads its parameters; a malformed one ends in `bad` with the 400's text.
using Put = std::function<Outcome(CameraDevice&, const http::Form&, std::string& bad)>;

// What a member does on GET and on PUT. An empty function marks a direction the member does not
// have; run_member() tests for that first, since calling an empty std::function throws.
struct Member {
    Get get;
    Put put;
};

Outcome value(nlohmann::json v) {
    return Outcome::of(std::move(v));
}
Outcome not_implemented(const std::string& what) {
    return Outcome::fail(kNotImplemented, what);
}
// A value that holds only while connected: the standard asks for 0x407 before.
Get connected_value(nlohmann::json v) {
    // The refusal wins if there is one, else the fixed value is given. The value is copied out of
    // the closure on each call, because the table's entry serves many requests.
    return [v](CameraDevice& d) { return d.not_connected().value_or(value(v)); };
}
// For members the camera lacks. A client that is not connected is told so first, and hears that
// the member is not implemented once it is connected.
Get connected_not_implemented(std::string why) {
    return [why](CameraDevice& d) { return d.not_connected().value_or(not_implemented(why)); };
}

// Fetches a parameter and parses it. An empty result comes with a text in `bad`, either that the
// parameter is missing or what was wrong with it: Gain=abc yields: the parameter Gain must be a
// whole number, not "abc". Callers need only test the result and return.
template <class T, class Parse>
std::optional<T> read_value(const http::Form& form, const char* name, Parse parse, const char* kind,
                            std::string& bad) {
    const Required given = required_parameter(form, name);
    if (!given.text) {
        bad = given.problem;
        return std::nullopt;
    }
    const auto parsed = parse(*given.text);
    if (!parsed)
        bad = std::string("the parameter ") + name + " must be " + kind + ", not \"" + *given.text +
              "\"";
    return parsed;
}

// This and the next two fix the type, the parser and the wording of the error, so that the setters
// cannot pair them wrongly.
std::optional<int32_t> read_int(const http::Form& f, const char* name, std::string& bad) {
    return read_value<int32_t>(f, name, parse_int32, "a whole number", bad);
}
std::optional<double> read_number(const http::Form& f, const char* name, std::string& bad) {
    return read_value<double>(f, name, parse_double, "a number", bad);
}
std::optional<bool> read_flag(const http::Form& f, const char* name, std::string& bad) {
    return read_value<bool>(f, name, parse_bool, "true or false", bad);
}

// Builds the setter of a member with one whole-number parameter. The closure keeps `name` as a
// bare pointer, so it must outlive the table; string literals do.
Put int_setter(const char* name, std::function<Outcome(CameraDevice&, int32_t)> set) {
    return [name, set](CameraDevice& d, const http::Form& f, std::string& bad) {
        const auto v = read_int(f, name, bad);
        // When parsing fails the device is not called, and the empty Outcome is a mere
        // placeholder: run_member() sees `bad` and answers with that.
        return v ? set(d, *v) : Outcome{};
    };
}

// The letter selects the field in the device. Whether start and size together fit the sensor is
// checked by start_exposure().
Put subframe_setter(const char* name, char which) {
    return int_setter(
        name, [which](CameraDevice& d, int32_t v) { return d.set_subframe_value(which, v); });
}

// There is nothing to store, as 1 is the one binning accepted: BinX=2 is refused as an invalid
// value. The number is parsed before the connection is looked at, so BinX=abc is a bad request
// even when not connected.
Put binning_setter(const char* name) {
    return int_setter(name, [](CameraDevice& d, int32_t v) {
        if (auto refused = d.not_connected()) return *refused;
        if (v != 1) return Outcome::fail(kInvalidValue, "this camera bins 1 x 1 only");
        return Outcome::done();
    });
}

// Runs one of the device's own actions, which choose how the next exposure starts. A missing
// parameter goes to `bad`; an unknown action or an unusable time is an Outcome with an error.
Outcome run_action(CameraDevice& d, const http::Form& f, std::string& bad) {
    const Required action = required_parameter(f, "Action");
    const Required parameters = required_parameter(f, "Parameters");
    // Parameters must be present for the trigger and immediate starts too, although they do not
    // use its text. If both are missing, the problem with Action is the one reported.
    if (!action.text || !parameters.text) {
        bad = action.text ? parameters.problem : action.problem;
        return {};
    }
    const std::string& name = *action.text;
    if (http::equal_ignoring_case(name, "TimedStart")) {
        const auto at = tool::parse_utc(*parameters.text);
        if (!at)
            return Outcome::fail(kInvalidValue,
                                 "Parameters must be a UTC time such as "
                                 "2027-01-04T18:00:00Z, not \"" +
                                     *parameters.text + "\"");
        // Refuses a start that is too near at once, while the client can still choose another;
        // start_exposure() tests the lead again when the exposure is asked for.
        if (*at < tool::host_clock_us() + tool::kTimedStartLeadUs)
            return Outcome::fail(kInvalidValue, "the start must lie at least 5 s ahead");
        Outcome outcome = d.set_start_mode({StartMode::Kind::Timed, *at});
        // Only a success has its value replaced; a refusal by set_start_mode() goes out as it
        // came.
        if (outcome.error == kOk) outcome.value = "";
        return outcome;
    }
    // These two differ in nothing but the kind, and the time of 0 goes unused for both. As
    // start_exposure() does not reset the mode, ImmediateStart is how a client gets back from a
    // timed or triggered start.
    for (const auto& [word, kind] : {std::pair{"TriggerStart", StartMode::Kind::Trigger},
                                     std::pair{"ImmediateStart", StartMode::Kind::Now}}) {
        if (!http::equal_ignoring_case(name, word)) continue;
        Outcome outcome = d.set_start_mode({kind, 0});
        if (outcome.error == kOk) outcome.value = "";
        return outcome;
    }
    return Outcome::fail(kActionNotImplemented,
                         "no action \"" + name + "\" (see supportedactions)");
}

// Reads Duration, then Light, and stops at the first bad one. Light must be given and be valid,
// although the device treats light and dark exposures alike.
Outcome start(CameraDevice& d, const http::Form& f, std::string& bad) {
    const auto duration = read_number(f, "Duration", bad);
    if (!duration) return {};
    const auto light = read_flag(f, "Light", bad);
    if (!light) return {};
    return d.start_exposure(*duration, *light);
}

// The table from member name to its getter and setter, in that order, with nullptr where there is
// none. The keys are lower case and matched exactly, so a caller has to pass the name in lower
// case.
const std::map<std::string, Member>& members() {
    // Wraps a call without parameters as a setter. The form is ignored and `bad` left alone, so
    // such a member cannot end in a bad request over its parameters.
    const auto method_only = [](std::function<Outcome(CameraDevice&)> run) {
        return [run](CameraDevice& d, const http::Form&, std::string&) { return run(d); };
    };
    // Built on the first call, which the language guards against concurrent entry, and constant
    // from then on, so that requests on several threads can read it without a lock.
    static const std::map<std::string, Member> table{
        // common to every device
        {"connected",
         {[](CameraDevice& d) { return value(d.connected()); },
          [](CameraDevice& d, const http::Form& f, std::string& bad) {
              const auto on = read_flag(f, "Connected", bad);
              // `on` tells whether a value was read and `*on` is the value, so Connected=false
              // still reaches the device as a disconnect. The other setters of flags and numbers
              // rely on the same difference; a set point of 0 degrees gets through too.
              return on ? d.connect_and_wait(*on) : Outcome{};
          }}},
        {"connect", {nullptr, method_only([](CameraDevice& d) { return d.connect(); })}},
        {"disconnect", {nullptr, method_only([](CameraDevice& d) { return d.disconnect(); })}},
        {"connecting", {[](CameraDevice& d) { return value(d.connecting()); }, nullptr}},
        {"devicestate", {[](CameraDevice& d) { return value(d.device_state()); }, nullptr}},
        {"description",
         {[](CameraDevice&) {
              // From here to supportedactions the getters answer without asking for a connection,
              // so a client can learn what the device is before connecting. The fixed figures
              // further down do ask.
              return value(
                  "Lunvex cooled 61-megapixel camera, 9576 x 6380 pixels, 16 bits, "
                  "on 10 Gigabit Ethernet");
          },
          nullptr}},
        {"driverinfo",
         {[](CameraDevice&) {
              return value("lunvex alpaca, the Alpaca camera server of LunvexClient " +
                           std::string(LUNVEX_VERSION_STRING));
          },
          nullptr}},
        {"driverversion",
         {[](CameraDevice&) {
              return value(std::to_string(LUNVEX_VERSION_MAJOR) + "." +
                           std::to_string(LUNVEX_VERSION_MINOR));
          },
          nullptr}},
        {"interfaceversion", {[](CameraDevice&) { return value(4); }, nullptr}},
        {"name",
         {[](CameraDevice& d) { return value("Lunvex " + d.camera_name().text); }, nullptr}},
        {"supportedactions", {[](CameraDevice&) { return value(action_names()); }, nullptr}},
        {"action", {nullptr, run_action}},
        {"commandblind", {nullptr, method_only([](CameraDevice&) {
                              // The three command members are not implemented whether connected or
                              // not, so unlike pulseguide they do not look at the connection.
                              return not_implemented("the camera takes no raw commands");
                          })}},
        {"commandbool", {nullptr, method_only([](CameraDevice&) {
                             return not_implemented("the camera takes no raw commands");
                         })}},
        {"commandstring", {nullptr, method_only([](CameraDevice&) {
                               return not_implemented("the camera takes no raw commands");
                           })}},
        // the camera's fixed figures
        {"bayeroffsetx", {connected_not_implemented("a monochrome sensor"), nullptr}},
        {"bayeroffsety", {connected_not_implemented("a monochrome sensor"), nullptr}},
        {"binx", {connected_value(1), binning_setter("BinX")}},
        {"biny", {connected_value(1), binning_setter("BinY")}},
        {"maxbinx", {connected_value(1), nullptr}},
        {"maxbiny", {connected_value(1), nullptr}},
        {"canasymmetricbin", {connected_value(false), nullptr}},
        {"cameraxsize", {connected_value(LUNVEX_FRAME_WIDTH), nullptr}},
        {"cameraysize", {connected_value(LUNVEX_FRAME_HEIGHT), nullptr}},
        {"canabortexposure", {connected_value(true), nullptr}},
        {"canstopexposure", {connected_value(false), nullptr}},
        {"canfastreadout", {connected_value(true), nullptr}},
        {"cangetcoolerpower", {connected_value(true), nullptr}},
        {"canpulseguide", {connected_value(false), nullptr}},
        {"cansetccdtemperature", {connected_value(true), nullptr}},
        {"hasshutter", {connected_value(false), nullptr}},
        {"maxadu", {connected_value(65535), nullptr}},
        {"sensortype", {connected_value(0), nullptr}},   // monochrome
        {"sensorname", {connected_value(""), nullptr}},  // the camera does not name it
        {"electronsperadu", {connected_not_implemented("the camera does not report it"), nullptr}},
        {"fullwellcapacity", {connected_not_implemented("the camera does not report it"), nullptr}},
        {"heatsinktemperature",
         {connected_not_implemented("the camera has no heat-sink sensor"), nullptr}},
        {"exposuremin", {connected_value(LUNVEX_EXPOSURE_STEP_MS / 1000.0), nullptr}},
        {"exposuremax", {connected_value(LUNVEX_EXPOSURE_LONGEST_MS / 1000.0), nullptr}},
        {"exposureresolution", {connected_value(LUNVEX_EXPOSURE_STEP_MS / 1000.0), nullptr}},
        {"pixelsizex",
         {[](CameraDevice& d) {
              // The connection is checked before the option, as with the fixed figures. This entry
              // answers for pixelsizey as well, which run_member() maps to it.
              if (auto refused = d.not_connected()) return *refused;
              if (!d.options().pixel_size_um)
                  return not_implemented(
                      "the camera does not report it; start the server with "
                      "--pixel-size");
              return value(*d.options().pixel_size_um);
          },
          nullptr}},
        {"gainmin", {connected_value(0), nullptr}},
        {"gainmax", {connected_value(LUNVEX_GAIN_TENTHS_DB_MAX), nullptr}},
        {"gains", {connected_not_implemented("gain is a number from gainmin to gainmax"), nullptr}},
        {"offsetmin", {connected_value(0), nullptr}},
        {"offsetmax", {connected_value(LUNVEX_BLACK_LEVEL_MAX), nullptr}},
        {"offsets",
         {connected_not_implemented("offset is a number from offsetmin to offsetmax"), nullptr}},
        {"readoutmodes", {connected_value(nlohmann::json::array({"Normal", "Fast"})), nullptr}},
        {"ispulseguiding", {connected_not_implemented("the camera has no guide port"), nullptr}},
        {"pulseguide", {nullptr, method_only([](CameraDevice& d) {
                            // connected_not_implemented() makes getters; for a PUT the same order,
                            // connection first, is written out by hand.
                            return d.not_connected().value_or(
                                not_implemented("the camera has no guide port"));
                        })}},
        {"subexposureduration",
         {connected_not_implemented("the camera takes no sub-exposures"),
          method_only([](CameraDevice& d) {
              return d.not_connected().value_or(
                  not_implemented("the camera takes no sub-exposures"));
          })}},
        // settings
        {"gain",
         {[](CameraDevice& d) { return d.gain(); },
          int_setter("Gain", [](CameraDevice& d, int32_t v) { return d.set_gain(v); })}},
        {"offset",
         {[](CameraDevice& d) { return d.offset(); },
          int_setter("Offset", [](CameraDevice& d, int32_t v) { return d.set_offset(v); })}},
        {"readoutmode",
         {[](CameraDevice& d) { return d.readout_mode(); },
          int_setter("ReadoutMode",
                     [](CameraDevice& d, int32_t v) { return d.set_readout_mode(v); })}},
        {"fastreadout",
         {[](CameraDevice& d) {
              // A yes-or-no view of the readout mode, with no state of its own. Mode 1 is the
              // second entry of readoutmodes, "Fast", and the one for which start_exposure() picks
              // the fast speed. An error passes through with its value untouched.
              Outcome mode = d.readout_mode();
              if (mode.error == kOk) mode.value = mode.value.get<int>() == 1;
              return mode;
          },
          [](CameraDevice& d, const http::Form& f, std::string& bad) {
              const auto on = read_flag(f, "FastReadout", bad);
              // Writes the same setting as readoutmode, so the later of the two PUTs counts:
              // FastReadout=false puts mode 0 back.
              return on ? d.set_readout_mode(*on ? 1 : 0) : Outcome{};
          }}},
        {"startx",
         {[](CameraDevice& d) { return d.subframe_value('x'); }, subframe_setter("StartX", 'x')}},
        {"starty",
         {[](CameraDevice& d) { return d.subframe_value('y'); }, subframe_setter("StartY", 'y')}},
        {"numx",
         {[](CameraDevice& d) { return d.subframe_value('w'); }, subframe_setter("NumX", 'w')}},
        {"numy",
         {[](CameraDevice& d) { return d.subframe_value('h'); }, subframe_setter("NumY", 'h')}},
        {"ccdtemperature", {[](CameraDevice& d) { return d.temperature(false); }, nullptr}},
        {"coolerpower", {[](CameraDevice& d) { return d.temperature(true); }, nullptr}},
        {"setccdtemperature",
         {[](CameraDevice& d) { return d.set_point(); },
          [](CameraDevice& d, const http::Form& f, std::string& bad) {
              const auto c = read_number(f, "SetCCDTemperature", bad);
              return c ? d.set_set_point(*c) : Outcome{};
          }}},
        {"cooleron",
         {[](CameraDevice& d) { return d.cooler_on(); },
          [](CameraDevice& d, const http::Form& f, std::string& bad) {
              const auto on = read_flag(f, "CoolerOn", bad);
              return on ? d.set_cooler_on(*on) : Outcome{};
          }}},
        // exposures
        {"startexposure", {nullptr, start}},
        {"abortexposure",
         {nullptr, method_only([](CameraDevice& d) { return d.abort_exposure(); })}},
        {"stopexposure",
         {nullptr, method_only([](CameraDevice& d) { return d.abort_exposure(); })}},
        {"camerastate", {[](CameraDevice& d) { return d.camera_state(); }, nullptr}},
        {"imageready", {[](CameraDevice& d) { return d.image_ready(); }, nullptr}},
        {"percentcompleted", {[](CameraDevice& d) { return d.percent_completed(); }, nullptr}},
        {"lastexposureduration", {[](CameraDevice& d) { return d.last_duration(); }, nullptr}},
        {"lastexposurestarttime", {[](CameraDevice& d) { return d.last_start_time(); }, nullptr}},
        {"imagearrayvariant",
         {connected_not_implemented("use imagearray; a variant array is no form for HTTP"),
          nullptr}},
    };
    return table;
}

}  // namespace

// Has to be kept in step with the names run_action() compares against: an action added there is
// not announced to clients until it is listed here.
std::vector<std::string> action_names() {
    return {"TimedStart", "TriggerStart", "ImmediateStart"};
}

std::vector<std::string> member_names() {
    // run_member() answers these two without an entry of their own in the table, so they are added
    // by hand; the table's names follow in alphabetical order, whether they take GET, PUT or both.
    std::vector<std::string> names{"imagearray", "pixelsizey"};
    for (const auto& [name, member] : members()) names.push_back(name);
    return names;
}

// Runs one member and says in `kind` how to read the answer: an image, an outcome, or a bad
// request with its text in `problem`. Look at `kind` first, because a bad request may carry a
// placeholder outcome.
MemberAnswer run_member(CameraDevice& device, bool put, const std::string& member,
                        const http::Form& form) {
    MemberAnswer answer;
    // The image leaves through answer.image as a shared pointer, which a getter returning just an
    // Outcome could not pass on. Without an image, the error goes out as an ordinary outcome. A
    // PUT falls through to the table, finds no such key and ends as a bad request.
    if (member == "imagearray" && !put) {
        answer.outcome = device.image(answer.image);
        answer.kind =
            answer.outcome.error == kOk ? MemberAnswer::Kind::image : MemberAnswer::Kind::outcome;
        return answer;
    }
    // The lookup uses the mapped name, while the error texts below use `member`, so a client reads
    // the name it sent.
    const std::string name = member == "pixelsizey" ? "pixelsizex" : member;  // square pixels
    const auto found = members().find(name);
    if (found == members().end()) {
        answer.kind = MemberAnswer::Kind::bad_request;
        answer.problem = "the camera has no member \"" + member + "\"";
        return answer;
    }
    const Member& m = found->second;
    // Tells a wrong direction from an unknown name: a PUT on camerastate hears that it cannot be
    // set, a GET on startexposure that it is a method.
    if ((put && !m.put) || (!put && !m.get)) {
        answer.kind = MemberAnswer::Kind::bad_request;
        answer.problem = member + (put ? " cannot be set (use GET)" : " is a method (use PUT)");
        return answer;
    }
    if (!put) {
        answer.outcome = m.get(device);
        return answer;
    }
    std::string bad;
    answer.outcome = m.put(device, form, bad);
    // A text here means the parameters could not be read, and it overrides whatever outcome the
    // setter returned. An error from the device itself leaves `bad` empty and stays in the
    // outcome.
    if (!bad.empty()) {
        answer.kind = MemberAnswer::Kind::bad_request;
        answer.problem = bad;
    }
    return answer;
}

}  // namespace lunvex::alpaca

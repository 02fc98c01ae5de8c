/*
 * Turns the text a page sends into typed requests, or into a sentence that says why it was
 * refused. parse_control finds the single control named in a form and hands its value to a helper
 * for that control; parse_tile, parse_record and parse_window read the other requests. All the
 * number fields of forms go through strict readers that accept no trailing text, and ranges are
 * checked before a value is narrowed to a smaller type. Nothing here touches the camera or keeps
 * state.
 */
#include "view_requests.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "exposure_rule.hpp"
#include "request_rules.hpp"

namespace lunvex::view {
namespace {

using http::Form;
using http::Lookup;

constexpr double kMostGainDb = 36;
constexpr int kHighestOffset = 4095;
constexpr int kColdestSetPoint = -20;
constexpr int kWarmestSetPoint = 20;
constexpr uint32_t kSmallestWindow = 64;
constexpr uint32_t kLargestWindow = 8192;

ControlOrProblem refused(std::string problem) {
    return {std::nullopt, std::move(problem)};
}

// The value of `name` when given once; a repeated one is refused, as its meaning is unclear.
std::optional<std::string> once(const Form& form, std::string_view name, std::string& problem) {
    // An empty result has two meanings: with `problem` set the name was repeated, with `problem`
    // left alone it was absent. Callers must look at `problem` to tell them apart. It is never
    // cleared here, so one check can follow several calls.
    const Lookup found = http::find_parameter(form, name);
    if (found.kind == Lookup::Kind::repeated) {
        problem = std::string(name) + " is given more than once";
        return std::nullopt;
    }
    if (found.kind == Lookup::Kind::absent) return std::nullopt;
    return found.value;
}

std::optional<uint32_t> whole_of(std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so the end is compared too:
    // "12px" is refused and not read as 12. A minus sign or a value above 4294967295 fails as
    // well.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

ControlOrProblem exposure_control(const std::string& text) {
    const auto seconds = number_of(text);
    if (!seconds) return refused("exposure must be a number of seconds, not \"" + text + "\"");
    const rules::ExposureChoice choice = rules::choose_exposure(*seconds, LUNVEX_SPEED_NORMAL);
    // A refused time ends here, while a rounded one goes on with a note that the answer shows to
    // the user.
    if (choice.fit == rules::ExposureFit::Refused) return refused("exposure " + choice.text);
    return {SetExposure{choice.exposure_ms,
                        choice.fit == rules::ExposureFit::Rounded ? "exposure " + choice.text : ""},
            ""};
}

ControlOrProblem cooling_control(const std::string& text, const Form& form) {
    // The set point plays no part in switching off, so 0 merely fills the field.
    if (text == "off") return {SetCooling{false, 0}, ""};
    if (text != "on") return refused("cooling must be on or off, not \"" + text + "\"");
    std::string problem;
    const auto given = once(form, "set_point", problem);
    if (!problem.empty()) return refused(problem);
    const auto c = given ? number_of(*given) : std::nullopt;
    // A missing set_point is refused like a bad one. 5.5 fails the floor test and -21 the range,
    // so the cast to int16_t below loses nothing.
    if (!c || *c != std::floor(*c) || *c < kColdestSetPoint || *c > kWarmestSetPoint) {
        return refused("set_point must be a whole number of degrees Celsius, -20 to 20");
    }
    return {SetCooling{true, static_cast<int16_t>(*c)}, ""};
}

ControlOrProblem stretch_control(const std::string& text, const Form& form) {
    const auto kind = stretch_kind(text);
    if (!kind) return refused("stretch must be auto, linear, log or asinh, not \"" + text + "\"");
    SetStretch stretch{*kind, {}};
    // Automatic stretch returns before low and high are looked at, so a form may leave them out.
    if (*kind == StretchKind::Automatic) return {stretch, ""};
    std::string problem;
    const auto low = once(form, "low", problem);
    const auto high = once(form, "high", problem);
    if (!problem.empty()) return refused(problem);
    const auto l = low ? number_of(*low) : std::nullopt;
    const auto h = high ? number_of(*high) : std::nullopt;
    // Low at least 0, high at most 65535 and low below high together keep both in range. Equal
    // values are refused, as they would leave no span to stretch.
    if (!l || !h || *l < 0 || *h > 65535 || *l >= *h) {
        return refused("low and high must be counts, 0 to 65535, low below high");
    }
    stretch.levels.low = *l;
    stretch.levels.high = *h;
    return {stretch, ""};
}

ControlOrProblem region_control(const std::string& text) {
    if (text == "none") return {SetRegion{}, ""};
    uint32_t v[4] = {};
    size_t start = 0;
    // Cuts the text at its commas. For "10,20,300,200" the starts are 0, 3, 6 and 10, which gives
    // 10, 20, 300 and 200.
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 3;
        // The first three numbers must be followed by a comma and the fourth must not, so both
        // three and five numbers are refused.
        if (last != (comma == std::string::npos)) return refused("region must be x,y,width,height");
        // For the last number comma is npos, and substr limits the huge length to the end of the
        // text.
        const auto n = whole_of(std::string_view(text).substr(start, comma - start));
        if (!n) return refused("region must be x,y,width,height in whole pixels");
        v[i] = *n;
        start = comma + 1;
    }
    // The clipped rectangle is what gets stored, so the region used may be smaller than the one
    // asked for.
    const auto r = clip({v[0], v[1], v[2], v[3]}, LUNVEX_FRAME_WIDTH, LUNVEX_FRAME_HEIGHT);
    if (!r || v[2] < 3 || v[3] < 3) return refused("region lies outside the frame or is too small");
    return {SetRegion{*r}, ""};
}

// Serves gain and offset; any name other than "gain" is treated as an offset.
ControlOrProblem number_control(std::string_view name, const std::string& text) {
    const auto n = number_of(text);
    if (name == "gain") {
        if (!n || *n < 0 || *n > kMostGainDb) return refused("gain must be 0 to 36 dB");
        // Rounded to the nearest tenth of a decibel: 12.34 becomes 123. The upper limit of 36
        // gives 360, well within uint16_t.
        return {SetGain{static_cast<uint16_t>(std::lround(*n * 10))}, ""};
    }
    if (!n || *n != std::floor(*n) || *n < 0 || *n > kHighestOffset) {
        return refused("offset must be a whole number, 0 to 4095");
    }
    return {SetOffset{static_cast<uint16_t>(*n)}, ""};
}

}  // namespace

std::optional<double> number_of(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which the finite test keeps out. This matters because
    // a NaN would slip past the callers' range checks, every comparison with it being false.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

ControlOrProblem parse_control(std::string_view form_text) {
    const auto form = http::parse_form(form_text);
    if (!form) return refused("the form text is not well formed");
    static constexpr std::string_view kControls[] = {"exposure", "mode",    "run",     "gain",
                                                     "offset",   "cooling", "stretch", "region"};
    std::string_view which;
    std::string value;
    // Goes through all the known names even after a match, so that a second control is noticed and
    // refused instead of silently ignored.
    for (const std::string_view name : kControls) {
        std::string problem;
        const auto given = once(*form, name, problem);
        if (!problem.empty()) return refused(problem);
        if (!given) continue;
        if (!which.empty())
            return refused("one control a request, not " + std::string(which) + " and " +
                           std::string(name));
        which = name;
        value = *given;
    }
    if (which.empty()) return refused("no control given");
    if (which == "exposure") return exposure_control(value);
    if (which == "mode") {
        if (value == "normal") return {SetMode{Speed::Normal}, ""};
        if (value == "fast") return {SetMode{Speed::Fast}, ""};
        return refused("mode must be normal or fast, not \"" + value + "\"");
    }
    if (which == "run") {
        if (value == "start" || value == "stop") return {Run{value == "start"}, ""};
        return refused("run must be start or stop, not \"" + value + "\"");
    }
    if (which == "cooling") return cooling_control(value, *form);
    if (which == "stretch") return stretch_control(value, *form);
    if (which == "region") return region_control(value);
    // Only gain and offset are left here. A new name in kControls needs its own branch above, or
    // it would be read as an offset.
    return number_control(which, value);
}

TileOrProblem parse_tile(std::string_view query, uint32_t frame_width, uint32_t frame_height) {
    const auto form = http::parse_form(query);
    if (!form) return {std::nullopt, "the query is not well formed"};
    uint64_t frame = 0;
    uint32_t v[4] = {};
    static constexpr std::string_view kNames[] = {"x", "y", "w", "h"};
    std::string problem;
    const auto number = once(*form, "frame", problem);
    // Covers both a missing and a repeated frame number, and so `number` can be dereferenced
    // below.
    if (!number || !problem.empty()) return {std::nullopt, "frame must be given once"};
    // Read as 64 bits, unlike the 32-bit sides of the tile that whole_of reads.
    const auto [end, error] =
        std::from_chars(number->data(), number->data() + number->size(), frame);
    if (error != std::errc() || end != number->data() + number->size() || number->empty()) {
        return {std::nullopt, "frame must be a frame number"};
    }
    for (int i = 0; i < 4; ++i) {
        const auto text = once(*form, kNames[i], problem);
        const auto n = text ? whole_of(*text) : std::nullopt;
        if (!n || !problem.empty()) return {std::nullopt, "x, y, w and h must be whole pixels"};
        v[i] = *n;
    }
    // The corner is checked first, so the subtractions cannot wrap below zero. Adding x and w
    // instead could overflow 32 bits and let a huge x through.
    if (v[2] == 0 || v[3] == 0 || v[2] > kLargestTile || v[3] > kLargestTile ||
        v[0] >= frame_width || v[1] >= frame_height || v[2] > frame_width - v[0] ||
        v[3] > frame_height - v[1]) {
        return {std::nullopt, "the tile must lie inside the frame, at most 1024 pixels a side"};
    }
    return {TileRequest{frame, {v[0], v[1], v[2], v[3]}}, ""};
}

std::optional<uint32_t> parse_record(std::string_view form_text, std::string& problem) {
    const auto form = http::parse_form(form_text);
    const auto text = form ? once(*form, "frames", problem) : std::nullopt;
    const auto n = text ? whole_of(*text) : std::nullopt;
    // Malformed text, a missing or repeated field and a number out of range all end in the same
    // message, which replaces what once() wrote.
    if (!n || *n < 1 || *n > kMostRecorded) {
        problem = "frames must be a whole number, 1 to 10000";
        return std::nullopt;
    }
    return n;
}

std::optional<WindowSize> parse_window(std::string_view message) {
    // With exceptions switched off, bad JSON gives a discarded value, which is not an object and
    // so is refused on the next line.
    const nlohmann::json json = nlohmann::json::parse(message, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto found = json.find("window");
    if (found == json.end() || !found->is_array() || found->size() != 2) return std::nullopt;
    WindowSize size;
    uint32_t* out[2] = {&size.width, &size.height};
    for (size_t i = 0; i < 2; ++i) {
        const auto& v = (*found)[i];
        // 800.0 is refused too, as it is a floating-point number in JSON.
        if (!v.is_number_integer()) return std::nullopt;
        const int64_t n = v.get<int64_t>();
        // Compared as a signed 64-bit number, so a negative size is refused before the cast to
        // uint32_t could make it large.
        if (n < kSmallestWindow || n > kLargestWindow) return std::nullopt;
        *out[i] = static_cast<uint32_t>(n);
    }
    return size;
}

}  // namespace lunvex::view

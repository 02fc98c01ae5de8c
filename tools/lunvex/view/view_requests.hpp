// What the page asks of the view, decided without a socket or a camera: a control's form text
// (POST /api/control), a tile's query (GET /api/tile), a recording's size, and the page's own
// WebSocket messages. Outside input reaches these first: each takes the text as sent and gives
// either the request, checked against the camera's ranges, or the reason in words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "frame_survey.hpp"
#include "screen_stretch.hpp"

namespace lunvex::view {

enum class Speed : uint8_t { Normal, Fast };

struct SetExposure {
    uint32_t exposure_ms = 0;
    std::string note;  // set when the time given was rounded to whole milliseconds
};
struct SetMode {
    Speed speed = Speed::Normal;
};
struct Run {
    bool start = false;
};
struct SetGain {
    uint16_t tenths = 0;  // tenths of a dB, 0 to 360
};
struct SetOffset {
    uint16_t level = 0;
};
struct SetCooling {
    bool on = false;
    int16_t set_point_c = 0;  // with on
};
struct SetStretch {
    StretchKind kind = StretchKind::Automatic;
    Levels levels;  // linear, log and asinh
};
struct SetRegion {
    std::optional<Rect> region;  // none: the whole frame
};

using Control =
    std::variant<SetExposure, SetMode, Run, SetGain, SetOffset, SetCooling, SetStretch, SetRegion>;

struct ControlOrProblem {
    std::optional<Control> control;
    std::string problem;  // when no control
};

// One control from form text: "exposure=0.5", "mode=fast", "run=start", "gain=12.5",
// "offset=100", "cooling=on&set_point=-10", "cooling=off", "stretch=linear&low=100&high=4000",
// "region=10,20,300,200", "region=none". Exactly one control a request.
ControlOrProblem parse_control(std::string_view form_text);

// A tile of the frame: GET /api/tile?frame=N&x=&y=&w=&h=, within the frame and at most
// kLargestTile pixels on a side.
constexpr uint32_t kLargestTile = 1024;
struct TileRequest {
    uint64_t frame = 0;  // the preview's frame number it belongs to
    Rect rect;
};
struct TileOrProblem {
    std::optional<TileRequest> tile;
    std::string problem;
};
TileOrProblem parse_tile(std::string_view query, uint32_t frame_width, uint32_t frame_height);

// Frames of a recording: "frames=N", 1 to kMostRecorded.
constexpr uint32_t kMostRecorded = 10000;
std::optional<uint32_t> parse_record(std::string_view form_text, std::string& problem);

// The page's message on its WebSocket: {"window": [width, height]}, the size it shows the frame
// at, in screen pixels (each held to 64 to 8192). Nothing for any other message.
struct WindowSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
std::optional<WindowSize> parse_window(std::string_view message);

// A decimal number that is all of `text` and finite, as a form value must be.
std::optional<double> number_of(std::string_view text);

}  // namespace lunvex::view

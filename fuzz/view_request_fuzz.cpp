// The live view's reading of what a page sends: control forms, tile queries, recording sizes
// and WebSocket messages. Whatever the bytes, each gives a request inside the camera's and the
// frame's ranges, or a reason in words, and never both nor neither.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "LunvexClient.h"
#include "exposure_rule.hpp"
#include "fuzz_check.hpp"
#include "view_requests.hpp"

using namespace lunvex::view;

namespace {

// Inherits the call operator of every lambda it is built from, so std::visit gets a single visitor
// and overload resolution picks the branch for the alternative held.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduces the base list from the lambdas in the braces, whose types cannot be spelled out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// An alternative with its own lambda goes there, since a non-template match beats the generic one
// at the end. That last lambda accepts the rest unchecked, so a new control with a range needs its
// own branch here.
void check_control(const Control& control) {
    std::visit(Overloaded{
                   [](const SetExposure& c) {
                       FUZZ_CHECK(c.exposure_ms <= lunvex::rules::kLongestExposureMs);
                   },
                   [](const SetGain& c) { FUZZ_CHECK(c.tenths <= 360); },
                   [](const SetOffset& c) { FUZZ_CHECK(c.level <= 4095); },
                   [](const SetCooling& c) {
                       // The set point is held to its range only when cooling is switched on.
                       FUZZ_CHECK(!c.on || (c.set_point_c >= -20 && c.set_point_c <= 20));
                   },
                   [](const SetStretch& c) {
                       // Levels count only outside automatic stretch, and low must be strictly
                       // below high: 500 and 500 fails.
                       FUZZ_CHECK(c.kind == StretchKind::Automatic ||
                                  (c.levels.low >= 0 && c.levels.high <= 65535 &&
                                   c.levels.low < c.levels.high));
                   },
                   [](const SetRegion& c) {
                       // A control without a region carries no rectangle to check.
                       if (!c.region) return;
                       const Rect& r = *c.region;
                       FUZZ_CHECK(r.width >= 1 && r.height >= 1);
                       FUZZ_CHECK(r.x + r.width <= LUNVEX_FRAME_WIDTH);
                       FUZZ_CHECK(r.y + r.height <= LUNVEX_FRAME_HEIGHT);
                   },
                   [](const auto&) {},
               },
               control);
}

}  // namespace

// The first byte modulo 4 picks the parser and the rest is its text, so a one-byte input tests
// empty text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            const ControlOrProblem c = parse_control(text);
            // Holds when exactly one is present: with both it compares true with true, with
            // neither false with false, and fails.
            FUZZ_CHECK(c.control.has_value() != !c.problem.empty());
            if (c.control) check_control(*c.control);
            break;
        }
        case 1: {
            const TileOrProblem t = parse_tile(text, LUNVEX_FRAME_WIDTH, LUNVEX_FRAME_HEIGHT);
            FUZZ_CHECK(t.tile.has_value() != !t.problem.empty());
            if (t.tile) {
                const Rect& r = t.tile->rect;
                FUZZ_CHECK(r.width >= 1 && r.width <= kLargestTile && r.height >= 1 &&
                           r.height <= kLargestTile);
                FUZZ_CHECK(r.x + r.width <= LUNVEX_FRAME_WIDTH &&
                           r.y + r.height <= LUNVEX_FRAME_HEIGHT);
            }
            break;
        }
        case 2: {
            std::string problem;
            const auto frames = parse_record(text, problem);
            // The same either-or rule, relying on the problem string starting out empty.
            FUZZ_CHECK(frames.has_value() == problem.empty());
            if (frames) FUZZ_CHECK(*frames >= 1 && *frames <= kMostRecorded);
            break;
        }
        // Remainder 3, as from a first byte of 7. A refused message gives no reason here, so only
        // an accepted window is checked.
        default: {
            if (const auto window = parse_window(text)) {
                FUZZ_CHECK(window->width >= 64 && window->width <= 8192);
                FUZZ_CHECK(window->height >= 64 && window->height <= 8192);
            }
        }
    }
    return 0;
}

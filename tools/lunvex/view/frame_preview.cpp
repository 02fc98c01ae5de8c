#include "frame_preview.hpp"

#include <cstring>

#include "jpeg_image.hpp"

namespace lunvex::view {
namespace {

constexpr size_t kMostStars = 300;

// The indices of the flagged boxes, at most kMostSaturatedMarks. Flags are few in a frame of
// a million and more boxes: the search for the next one runs a machine word and more at a time.
void list_saturated(const std::vector<uint8_t>& flags, std::vector<uint32_t>& out) {
    out.clear();
    const uint8_t* const begin = flags.data();
    const uint8_t* const end = begin + flags.size();
    const uint8_t* p = begin;
    while (p != end && out.size() < kMostSaturatedMarks) {
        p = static_cast<const uint8_t*>(std::memchr(p, 1, static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        out.push_back(static_cast<uint32_t>(p - begin));
        ++p;
    }
}

}  // namespace

void make_preview(const FrameView& frame, const PreviewRequest& request, Preview& out) {
    const uint32_t factor =
        fit_factor(frame.width, frame.height, request.window_width, request.window_height);
    Totals totals;
    survey(frame, factor, request.sample_rows, out.histogram, out.scaled, totals);
    const std::optional<Rect> region =
        request.region ? clip(*request.region, frame.width, frame.height) : std::nullopt;
    if (region) {
        // A region is small beside the frame: its own pass costs little.
        out.histogram.assign(out.histogram.size(), 0);
        count_region(frame, *region, out.histogram);
    }
    out.figures = figures_of(out.histogram, region ? nullptr : &totals);
    out.stretch = request.stretch;
    out.levels =
        request.stretch == StretchKind::Automatic ? automatic_levels(out.figures) : request.levels;
    StretchTable table;
    build_table(out.stretch, out.levels, table);
    const size_t boxes = out.scaled.pixels.size();
    out.screen.resize(boxes);
    for (size_t i = 0; i < boxes; ++i) out.screen[i] = table[out.scaled.pixels[i]];
    list_saturated(out.scaled.saturated, out.saturated);
    out.problem.clear();
    out.jpeg = encode_jpeg(out.screen.data(), out.scaled.width, out.scaled.height, request.quality,
                           out.problem);
    out.stars = request.stars ? find_stars(frame, out.scaled, out.figures,
                                           region ? &*region : nullptr, kMostStars)
                              : StarFigures{};
}

std::vector<uint64_t> folded(const Histogram& histogram, uint32_t bins) {
    std::vector<uint64_t> out(bins, 0);
    if (bins == 0 || histogram.empty()) return out;
    const size_t width = histogram.size() / bins;
    for (size_t v = 0; v < histogram.size(); ++v)
        out[std::min(v / width, size_t{bins} - 1)] += histogram[v];
    return out;
}

}  // namespace lunvex::view

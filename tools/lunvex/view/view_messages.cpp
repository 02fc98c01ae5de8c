/*
 * Turns a finished preview into what a page receives: a JSON description of the figures, stretch,
 * histogram and stars, and a binary message that wraps this JSON together with the saturated boxes
 * and the JPEG. The binary form is built on the JSON form, so both describe a frame alike. Nothing
 * here keeps state or takes a lock.
 */
#include "view_messages.hpp"

#include <nlohmann/json.hpp>

namespace lunvex::view {
namespace {

// Shifts the bytes out lowest first, whatever the machine's own order: 0x01020304 becomes 04 03 02
// 01.
void put_u32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

nlohmann::json figures_json(const Figures& f) {
    return {{"count", f.count},
            {"min", f.min},
            {"max", f.max},
            {"mean", f.mean},
            {"stddev", f.stddev},
            {"median", f.median},
            {"mad", f.mad},
            {"saturated", f.saturated},
            {"saturated_fraction", f.saturated_fraction}};
}

nlohmann::json stars_json(const StarFigures& stars) {
    nlohmann::json list = nlohmann::json::array();
    // The cap bounds the message size; "count" comes from stars.count and is not cut with the
    // list.
    for (size_t i = 0; i < stars.stars.size() && i < kStarsListed; ++i) {
        const MeasuredStar& s = stars.stars[i];
        // Each star is a bare array, so its reader depends on this order.
        list.push_back({s.x, s.y, s.hfr, s.fwhm});
    }
    return {{"count", stars.count},
            {"median_hfr", stars.median_hfr},
            {"median_fwhm", stars.median_fwhm},
            {"list", list}};
}

}  // namespace

std::string preview_json(const Preview& p, uint64_t number, uint64_t timestamp_us,
                         const PreviewTimes& times) {
    nlohmann::json json = {
        {"type", "preview"},
        {"frame", number},
        {"timestamp_us", timestamp_us},
        {"width", p.scaled.width},
        {"height", p.scaled.height},
        {"factor", p.scaled.factor},
        {"figures", figures_json(p.figures)},
        {"stretch", stretch_name(p.stretch)},
        {"levels", {{"low", p.levels.low}, {"high", p.levels.high}, {"midtone", p.levels.midtone}}},
        {"histogram", folded(p.histogram, kHistogramBins)},
        {"stars", stars_json(p.stars)},
        {"saturated_marked", p.saturated.size()},
        {"ready_ms", times.ready_ms},
        {"cpu_ms", times.cpu_ms},
        {"problem", p.problem},
    };
    return json.dump();
}

std::string preview_message(const Preview& p, uint64_t number, uint64_t timestamp_us,
                            const PreviewTimes& times) {
    const std::string json = preview_json(p, number, timestamp_us, times);
    std::string out = "LVP1";
    // The fixed parts take 12 bytes, the mark and two lengths, so 16 covers them without regrowth.
    out.reserve(16 + json.size() + 4 * p.saturated.size() + p.jpeg.size());
    put_u32(out, static_cast<uint32_t>(json.size()));
    out += json;
    put_u32(out, static_cast<uint32_t>(p.saturated.size()));
    for (const uint32_t index : p.saturated) put_u32(out, index);
    // The JPEG needs no length, as it runs to the end. With 900 bytes of JSON and 2 boxes it
    // starts at byte 4+4+900+4+8 = 920.
    out.append(reinterpret_cast<const char*>(p.jpeg.data()), p.jpeg.size());
    return out;
}

}  // namespace lunvex::view

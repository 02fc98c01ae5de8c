// The live view's controls, tiles and saves: each control is sent to the camera, whose own
// report of its settings then answers it.
#include <cmath>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "camera_meta.hpp"
#include "camera_units.hpp"
#include "capture_options.hpp"
#include "exposure_rule.hpp"
#include "output_folder.hpp"
#include "report.hpp"
#include "ring_reads.hpp"
#include "view_session.hpp"

namespace lunvex::view {
namespace {

// Given with both the switch-on and the switch-off of the cooling.
constexpr uint16_t kCoolingOption = 1;

uint32_t speed_code(Speed speed) {
    return speed == Speed::Fast ? LUNVEX_SPEED_FAST : LUNVEX_SPEED_NORMAL;
}

const char* speed_name(Speed speed) {
    return speed == Speed::Fast ? "fast" : "normal";
}

// Puts a failed step and its camera status into words, so "stop" with a nonzero status starts as
// "stop failed".
Answer failed(const std::string& what, int32_t status) {
    return {false, tool::status_message(what + " failed", status)};
}

// Joins several lambdas into one callable with an overload for each, from which std::visit picks
// by the type the control holds. A control type that no lambda accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the lambda types be deduced from the braces, as they have no names to write out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// The camera's own account of its settings after a change, which the answer states.
Answer ViewSession::settle_settings(const std::string& what, int32_t status) {
    // A failed change ends here, before the read-back can touch base_ or exposure_ms_.
    if (status != 0) return failed(what, status);
    lunvex_exposure_config config{};
    // The camera is asked before settings_lock_ is taken, so a slow reply does not hold up readers
    // of the settings. If only this read fails, the change itself was accepted, and the text says
    // so.
    if (const int32_t read = lunvex_camera_get_exposure_config(handle_, &config); read != 0) {
        return failed(what + " done, but the read-back", read);
    }
    // The mutex is not recursive, so callers must have released it before they come here.
    const std::lock_guard<std::mutex> guard(settings_lock_);
    exposure_ms_ = config.exposure_ms;
    // The camera counts milliseconds, the frame metadata seconds: 1500 ms becomes 1.5 s.
    base_.exposure_s = config.exposure_ms / 1000.0;
    base_.gain_db = tool::gain_db(config);
    base_.offset = config.black_level;
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s: the camera reports exposure %s s, %s mode, gain %.1f dB, offset %d",
                  what.c_str(), rules::seconds_text(config.exposure_ms).c_str(),
                  config.exposure_speed == LUNVEX_SPEED_FAST ? "fast" : "normal", base_.gain_db,
                  base_.offset);
    return {true, text};
}

// A change of speed or time while fast mode streams needs the stream stopped, as the camera
// takes its settings at a start.
Answer ViewSession::change_speed(Speed speed) {
    // SetExposure comes through here too, with the present speed. It stores its new time in
    // exposure_ms_ first, which is why the time is read from the field and not passed in.
    bool streaming = false;
    uint32_t ms = 0;
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        streaming = running_ && speed_ == Speed::Fast;
        ms = exposure_ms_;
    }
    if (streaming) {
        // A failed stop returns before the new speed is sent, with speed_ and restart_ untouched.
        if (const int32_t status = lunvex_camera_stop_exposure(handle_); status != 0) {
            return failed("the stop before the change", status);
        }
    }
    const int32_t status = lunvex_camera_set_exposure(handle_, speed_code(speed), ms / 1000.0, 0);
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        if (status == 0) speed_ = speed;
        // Set even when the camera refused the change, because the stream may have been stopped
        // above and would otherwise stay down. speed_ then keeps its old value.
        restart_ = true;
    }
    wake_.notify_all();
    return settle_settings(std::string("mode ") + speed_name(speed), status);
}

// A control that needs the camera is refused while it is away, in words the page shows; the
// stretch and the region are the view's own, and a start or stop while away is kept for its
// return.
Answer ViewSession::apply(const Control& control) {
    Answer answer;
    // These two do not take link_, so they neither wait for an exclusive holder nor get refused
    // while the camera is away.
    if (std::holds_alternative<SetStretch>(control) || std::holds_alternative<SetRegion>(control)) {
        answer = apply_to_camera(control);
    } else {
        // Held shared for the whole control, so controls and tile reads can run side by side while
        // an exclusive holder of link_ waits for them to end.
        const std::shared_lock<std::shared_mutex> use(link_);
        const bool kept = std::holds_alternative<Run>(control);
        answer = away_.load() && !kept ? Answer{false, away_text()} : apply_to_camera(control);
    }
    // Reached with link_ released, and after a refused or failed control as well as a successful
    // one.
    publish_state();
    return answer;
}

// Runs the lambda that fits the control. Those that call the camera do so with settings_lock_
// released, which settle_settings needs, as it takes the lock itself.
Answer ViewSession::apply_to_camera(const Control& control) {
    return std::visit(
        Overloaded{
            [&](const SetExposure& c) {
                Speed speed;
                bool streaming;
                {
                    const std::lock_guard<std::mutex> guard(settings_lock_);
                    speed = speed_;
                    streaming = running_ && speed_ == Speed::Fast;
                    // Stored before change_speed runs, which sends whatever exposure_ms_ holds. On
                    // success the read-back replaces it with the camera's own figure.
                    exposure_ms_ = c.exposure_ms;
                }
                if (streaming) return change_speed(speed);
                Answer a = settle_settings("exposure",
                                           lunvex_camera_set_exposure(handle_, speed_code(speed),
                                                                      c.exposure_ms / 1000.0, 0));
                // The parser fills the note when it had to round the time asked for.
                if (!c.note.empty()) a.text += " (" + c.note + ")";
                return a;
            },
            [&](const SetMode& c) { return change_speed(c.speed); },
            [&](const Run& c) {
                bool streaming;
                {
                    const std::lock_guard<std::mutex> guard(settings_lock_);
                    // Read before running_ changes. Afterwards a stop would find the stream
                    // already off and never send the camera its stop.
                    streaming = running_ && speed_ == Speed::Fast;
                    running_ = c.start;
                    restart_ = true;
                    problem_.clear();
                }
                wake_.notify_all();
                // Only a running fast stream gets the stop command. In normal mode, or while the
                // camera is away, a stop just clears running_ and wakes the waiters.
                if (!c.start && streaming && !away_.load()) {
                    if (const int32_t s = lunvex_camera_stop_exposure(handle_); s != 0) {
                        return failed("stop", s);
                    }
                }
                return Answer{true, c.start ? "started" : "stopped"};
            },
            [&](const SetGain& c) {
                // The gain travels in tenths of a decibel, so 12.5 dB is sent as 125.
                const int32_t status = lunvex_camera_set_gain(handle_, c.tenths);
                if (status == 0) {
                    const std::lock_guard<std::mutex> guard(settings_lock_);
                    // The gain asked for is kept apart from base_.gain_db, which holds what the
                    // camera reports.
                    gain_set_ = c.tenths;
                }
                return settle_settings("gain", status);
            },
            [&](const SetOffset& c) {
                const int32_t status = lunvex_camera_set_offset(handle_, c.level);
                if (status == 0) {
                    const std::lock_guard<std::mutex> guard(settings_lock_);
                    offset_set_ = c.level;
                }
                return settle_settings("offset", status);
            },
            [&](const SetCooling& c) {
                const int32_t status =
                    c.on ? lunvex_camera_enable_cooling(handle_, c.set_point_c, kCoolingOption)
                         : lunvex_camera_disable_cooling(handle_, kCoolingOption);
                if (status != 0)
                    return failed(c.on ? "cooling switch-on" : "cooling switch-off", status);
                // Reached only once the camera accepted the switch. Cooling has no read-back here,
                // so the fields and the answer repeat the request.
                const std::lock_guard<std::mutex> guard(settings_lock_);
                cooling_on_ = c.on;
                set_point_c_ = c.set_point_c;
                // With cooling off the metadata has no set temperature at all, which keeps "off"
                // distinct from a set point of 0 C.
                base_.set_temp_c = c.on ? std::optional<int>(c.set_point_c) : std::nullopt;
                return Answer{true,
                              c.on ? "cooling on, set point " + std::to_string(c.set_point_c) + " C"
                                   : std::string("cooling off")};
            },
            [&](const SetStretch& c) {
                // Changes only request_, with no camera call, so it works without link_.
                const std::lock_guard<std::mutex> guard(settings_lock_);
                request_.stretch = c.kind;
                request_.levels = c.levels;
                return Answer{true, std::string("stretch ") + stretch_name(c.kind)};
            },
            [&](const SetRegion& c) {
                const std::lock_guard<std::mutex> guard(settings_lock_);
                // An empty region means the whole frame.
                request_.region = c.region;
                return Answer{true,
                              c.region ? "figures of the region" : "figures of the whole frame"};
            },
        },
        control);
}

void ViewSession::set_window(WindowSize size) {
    // request_ is also changed by the stretch and region controls, under this same lock.
    const std::lock_guard<std::mutex> guard(settings_lock_);
    request_.window_width = size.width;
    request_.window_height = size.height;
}

std::string ViewSession::state_json() const {
    // Fetched before settings_lock_ is taken, so the recording's own lock is never waited for
    // while holding it.
    const RecordingCounts rec = recording_.counts();
    const std::lock_guard<std::mutex> guard(settings_lock_);
    // Stays JSON null without a region, otherwise becomes the array x, y, width, height.
    nlohmann::json region = nullptr;
    if (request_.region) {
        region = {request_.region->x, request_.region->y, request_.region->width,
                  request_.region->height};
    }
    // Temperature and cooler power are null until a first thermal reading, so a page can tell
    // "unknown" from 0. The link reads "away" before anything else, then "back" once reconnects_
    // is above 0, and "connected" only if there was no reconnect.
    nlohmann::json json = {
        {"type", "state"},
        {"camera", camera_.camera_ip},
        {"serial", base_.serial},
        {"running", running_},
        {"mode", speed_name(speed_)},
        {"exposure_s", exposure_ms_ / 1000.0},
        {"gain_db", base_.gain_db},
        {"offset", base_.offset},
        {"cooling", {{"on", cooling_on_}, {"set_point_c", set_point_c_}}},
        {"temperature_c", thermal_read_ ? nlohmann::json(thermal_.temperature) : nlohmann::json()},
        {"cooler_power", thermal_read_ ? nlohmann::json(thermal_.power) : nlohmann::json()},
        {"alarms", alarms_},
        {"link", away_.load()      ? "away"
                 : reconnects_ > 0 ? "back"
                                   : "connected"},
        {"away", away_json()},
        {"reconnects", reconnects_},
        {"last_away_s", last_away_s_},
        {"stream",
         {{"frames_completed", stream_.frames_completed},
          {"frames_broken", stream_.frames_broken},
          {"datagrams_dropped", stream_.datagrams_dropped},
          {"datagrams_missing", stream_.datagrams_missing},
          {"fps", fps_}}},
        {"previews", previews_},
        {"overwritten", overwritten_},
        {"preview_ms", preview_ms_},
        {"stretch",
         {{"kind", stretch_name(request_.stretch)},
          {"low", request_.levels.low},
          {"high", request_.levels.high}}},
        {"region", region},
        {"save_dir", save_dir_},
        {"problem", problem_},
        {"recording",
         {{"active", rec.active},
          {"wanted", rec.wanted},
          {"taken", rec.taken},
          {"written", rec.written},
          {"skipped_disk", rec.skipped_disk},
          {"skipped_copy", rec.skipped_copy},
          {"write_failed", rec.write_failed},
          {"broken", rec.broken},
          {"last_file", rec.last_file},
          {"problem", rec.problem}}},
    };
    return json.dump();
}

// Returns a pointer into the ring itself, not a copy, or null when the newest frame is no longer
// in its slot. The camera may overwrite the slot at any moment, so callers must check
// slot_unchanged after their last read and discard the data if it fails. They also hold link_
// meanwhile.
const uint16_t* ViewSession::newest_in_ring(Newest& which) const {
    {
        // Copied whole under the lock, so slot, timestamp, sequence and number belong to the same
        // frame.
        const std::lock_guard<std::mutex> guard(newest_lock_);
        which = newest_;
    }
    lunvex_slot_state before{};
    uint16_t* pixels = nullptr;
    size_t count = 0;
    const lunvex_frame_info info{which.slot, which.timestamp};
    // The sequence must match as well as the timestamp. It is the value the callers compare again
    // after reading.
    if (!slot_holds(handle_, which.slot, which.timestamp, before) ||
        before.sequence != which.sequence ||
        lunvex_camera_get_frame_data(handle_, &info, &pixels, &count) != 0) {
        return nullptr;
    }
    return pixels;
}

ReadOutcome ViewSession::tile(const TileRequest& request, std::string& bytes) const {
    const std::shared_lock<std::shared_mutex> use(link_);
    if (away_.load()) return ReadOutcome::Gone;
    Newest which;
    const uint16_t* pixels = newest_in_ring(which);
    // Only the newest frame is served: a page that asks for frame 41 when 42 has come gets Gone.
    if (pixels == nullptr || which.number != request.frame) return ReadOutcome::Gone;
    const Rect& r = request.rect;
    // Two bytes a pixel, widened to size_t before multiplying. A 1024 by 1024 tile takes 2097152
    // bytes.
    bytes.resize(size_t{r.width} * r.height * 2);
    char* out = bytes.data();
    for (uint32_t y = r.y; y < r.y + r.height; ++y) {
        // Rows in the ring are a full frame width apart, however narrow the tile is. Each pixel
        // goes out low byte first, so 0x1234 is sent as 34 12.
        const uint16_t* row = pixels + size_t{y} * LUNVEX_FRAME_WIDTH + r.x;
        for (uint32_t x = 0; x < r.width; ++x) {
            *out++ = static_cast<char>(row[x] & 0xff);
            *out++ = static_cast<char>(row[x] >> 8);
        }
    }
    // The slot may have been refilled during the loop, and the bytes could then mix two frames. On
    // Gone the caller must not use them.
    return slot_unchanged(handle_, which.slot, which.sequence) ? ReadOutcome::Done
                                                               : ReadOutcome::Gone;
}

// `out` needs room for LUNVEX_FRAME_BYTES. After false it may hold part of a frame and must not be
// used.
bool ViewSession::copy_newest(uint16_t* out, Newest& which) const {
    const uint16_t* pixels = newest_in_ring(which);
    if (pixels == nullptr || which.number == 0) return false;
    std::memcpy(out, pixels, LUNVEX_FRAME_BYTES);
    return slot_unchanged(handle_, which.slot, which.sequence);
}

Answer ViewSession::save_frame() {
    if (save_dir_.empty()) return {false, "no --save-dir was given: nothing can be saved"};
    // Left uninitialised, as it is used only after copy_newest has filled all of it.
    auto pixels = std::make_unique_for_overwrite<uint16_t[]>(LUNVEX_FRAME_PIXELS);
    Newest which;
    {
        // link_ covers only the copy into memory. The file is written later with no lock held, so
        // a slow disk does not delay a reconnect or a control.
        const std::shared_lock<std::shared_mutex> use(link_);
        if (away_.load()) return {false, away_text()};
        if (!copy_newest(pixels.get(), which)) {
            return {false, "no frame to save: none came yet, or the newest was overwritten"};
        }
    }
    tool::FrameMeta meta;
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        meta = base_;
        // Rounded to two decimals: -10.037 becomes -10.04.
        if (thermal_read_) meta.ccd_temp_c = std::round(double{thermal_.temperature} * 100) / 100;
    }
    meta.frame_number = which.number;
    meta.timestamp_us = which.timestamp;
    // A frame with zero exposure time is labelled as a bias frame.
    meta.image_type = meta.exposure_s == 0 ? "Bias Frame" : "Light Frame";
    // The result is dereferenced unchecked, so the template must stay one that expand_name
    // accepts.
    const std::string name = *tool::expand_name(
        "{serial}_{time}",
        {which.number, meta.serial, meta.camera_ip, static_cast<int64_t>(which.timestamp)});
    std::string problem;
    if (tool::write_frame(tool::Format::Fits, fits::Compression::None, save_dir_, name,
                          pixels.get(), meta, problem) != 0) {
        return {false, problem};
    }
    return {true, "saved " + tool::path_in(save_dir_, name + ".fits")};
}

Answer ViewSession::record(uint32_t frames) {
    if (save_dir_.empty()) return {false, "no --save-dir was given: nothing can be recorded"};
    tool::FrameMeta meta;
    {
        // Released before link_ and the recording's lock are taken, so these locks do not nest.
        const std::lock_guard<std::mutex> guard(settings_lock_);
        meta = base_;
        if (thermal_read_) meta.ccd_temp_c = std::round(double{thermal_.temperature} * 100) / 100;
    }
    meta.image_type = meta.exposure_s == 0 ? "Bias Frame" : "Light Frame";
    std::string problem;
    {
        const std::shared_lock<std::shared_mutex> use(link_);
        if (away_.load()) return {false, away_text()};
        // The stream totals at the start are the baseline from which the recording counts its
        // broken frames.
        lunvex_stream_statistics now{};
        lunvex_camera_get_stream_statistics(handle_, &now);
        if (!recording_.begin(frames, save_dir_, meta, totals(now), problem))
            return {false, problem};
    }
    publish_state();
    // The answer comes as soon as the recording has started; the frames are copied and written
    // afterwards.
    return {true, "recording " + std::to_string(frames) + " frames into " + save_dir_};
}

}  // namespace lunvex::view

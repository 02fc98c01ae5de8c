// The live view's camera gone away: a frame's wait or a reading that met silence shows the
// camera away on every page, which keeps its page and its last frame; the telemetry thread
// connects the handle anew with the capture's growing pause (at once, 1, 2, 4, 8, 16 s, then
// every 16 s) until the same camera answers, restores what the view had set, and shows it back;
// a running view streams again. Another camera at the address is refused, and nothing more is
// tried: only the user knows which camera is meant.
#include <cmath>
#include <cstdio>

#include "camera_return.hpp"
#include "camera_units.hpp"
#include "report.hpp"
#include "view_session.hpp"

namespace lunvex::view {
namespace {

void tell(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

void ViewSession::lost(const std::string& why) {
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        if (away_.load() || stopping_.load()) return;
        away_.store(true);
        away_reason_ = why;
        away_since_ = Clock::now();
        attempts_ = 0;
        away_last_.clear();
    }
    tell("camera " + camera_.camera_ip + " away: " + why + "; reconnecting");
    wake_.notify_all();
    publish_state();
}

std::string ViewSession::away_text() const {
    const std::lock_guard<std::mutex> guard(settings_lock_);
    return "the camera " + camera_.camera_ip + " is away (" + away_reason_ +
           (refused_ ? "); " + away_last_ : "); reconnecting, try again when it is back");
}

nlohmann::json ViewSession::away_json() const {
    if (!away_.load()) return nullptr;
    return {{"reason", away_reason_},
            {"seconds", std::chrono::duration<double>(Clock::now() - away_since_).count()},
            {"attempts", attempts_},
            {"last", away_last_},
            {"refused", refused_}};
}

lunvex_stream_statistics ViewSession::totals(const lunvex_stream_statistics& live) const {
    lunvex_stream_statistics t = live;
    auto add = [](uint64_t carried, uint64_t now, uint64_t start) {
        return carried + (now > start ? now - start : 0);
    };
    t.frames_completed =
        add(carried_.frames_completed, live.frames_completed, connection_start_.frames_completed);
    t.frames_broken =
        add(carried_.frames_broken, live.frames_broken, connection_start_.frames_broken);
    t.datagrams_received = add(carried_.datagrams_received, live.datagrams_received,
                               connection_start_.datagrams_received);
    t.datagrams_missing = add(carried_.datagrams_missing, live.datagrams_missing,
                              connection_start_.datagrams_missing);
    t.datagrams_dropped = add(carried_.datagrams_dropped, live.datagrams_dropped,
                              connection_start_.datagrams_dropped);
    t.datagrams_foreign = add(carried_.datagrams_foreign, live.datagrams_foreign,
                              connection_start_.datagrams_foreign);
    return t;
}

// What the view had set, set again: the exposure and mode, the gain and offset the page set,
// and the cooling it switched on; then the camera's own account, as after a control.
std::string ViewSession::restore_settings() {
    Speed speed = Speed::Normal;
    uint32_t ms = 0;
    std::optional<uint16_t> gain, offset;
    bool cooling = false;
    int16_t set_point = 0;
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        speed = speed_;
        ms = exposure_ms_;
        gain = gain_set_;
        offset = offset_set_;
        cooling = cooling_on_;
        set_point = set_point_c_;
    }
    const uint32_t code = speed == Speed::Fast ? LUNVEX_SPEED_FAST : LUNVEX_SPEED_NORMAL;
    tool::CameraSettings settings;
    settings.speed = code;
    settings.exposure_s = ms / 1000.0;
    settings.gain = gain;
    settings.offset = offset;
    if (cooling) settings.cooling_c = set_point;
    if (std::string problem = tool::apply_settings(handle_, camera_.camera_ip, settings);
        !problem.empty())
        return problem;
    const std::string at = " of " + camera_.camera_ip + " failed";
    lunvex_exposure_config config{};
    if (const int32_t s = lunvex_camera_get_exposure_config(handle_, &config); s != 0)
        return tool::status_message("exposure configuration read" + at, s);
    if (config.exposure_ms != ms || config.exposure_speed != code)
        return "the settings of " + camera_.camera_ip + " read back differ from those set";
    const std::lock_guard<std::mutex> guard(settings_lock_);
    base_.gain_db = tool::gain_db(config);
    base_.offset = config.black_level;
    return "";
}

bool ViewSession::reconnect_once(std::string& problem) {
    const tool::Return outcome = tool::connect_same_camera(
        handle_, camera_.camera_ip, camera_.host_ip, base_.serial, "the view began", problem);
    if (outcome == tool::Return::Refused) {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        refused_ = true;
    }
    if (outcome != tool::Return::Back) return false;
    if (problem = restore_settings(); !problem.empty()) {
        lunvex_camera_disconnect(handle_);
        return false;
    }
    lunvex_stream_statistics start{};
    lunvex_camera_get_stream_statistics(handle_, &start);
    const std::lock_guard<std::mutex> guard(settings_lock_);
    connection_start_ = start;
    // A fast stream, or the next frame of a normal one, starts afresh.
    restart_ = true;
    return true;
}

void ViewSession::ride_out() {
    {
        // Every call that met the silence ends first: nothing may be inside the handle while
        // it is disconnected. Calls that come later see the camera away and keep off it.
        const std::unique_lock<std::shared_mutex> hold(link_);
        lunvex_stream_statistics last{};
        lunvex_camera_get_stream_statistics(handle_, &last);
        const std::lock_guard<std::mutex> guard(settings_lock_);
        carried_ = totals(last);
        connection_start_ = {};
        lunvex_camera_disconnect(handle_);
    }
    {
        const std::lock_guard<std::mutex> guard(newest_lock_);
        newest_.slot = -1;  // the ring went with the connection; the page keeps its preview
    }
    recording_.finish();
    const auto never = Clock::time_point::max();
    for (unsigned attempt = 0;; ++attempt) {
        {
            const std::lock_guard<std::mutex> guard(settings_lock_);
            if (refused_) break;
        }
        if (!tool::pause_before_attempt(attempt, never, [this] { return stopping_.load(); }))
            return;
        std::string problem;
        const bool back = reconnect_once(problem);
        double away_s = 0;
        uint64_t number = 0;
        {
            const std::lock_guard<std::mutex> guard(settings_lock_);
            ++attempts_;
            away_last_ = problem;
            if (back) {
                away_s = std::chrono::duration<double>(Clock::now() - away_since_).count();
                number = ++reconnects_;
                last_away_s_ = away_s;
                away_.store(false);
            }
        }
        if (back) {
            tell("camera " + camera_.camera_ip + " back after " + tool::away_seconds_text(away_s) +
                 " (reconnect " + std::to_string(number) + ", serial " +
                 std::to_string(base_.serial) + ", settings restored)");
            wake_.notify_all();
            publish_state();
            return;
        }
        publish_state();
    }
    std::unique_lock<std::mutex> guard(settings_lock_);
    const std::string last = away_last_;
    guard.unlock();
    tell("camera " + camera_.camera_ip + ": " + last + "; the view stays away");
    publish_state();
    // Nothing more to try: the telemetry thread waits for the end.
    guard.lock();
    wake_.wait(guard, [this] { return stopping_.load(); });
}

}  // namespace lunvex::view

// A capture that rides out a camera gone away (--reconnect): it says so at once, keeps what
// it has, connects again with a growing pause until the time-out, takes the same camera only
// (its serial number), restores what the capture set and starts the exposures again; names
// and numbers go on. The handle is torn down and connected anew rather than kept: a connection
// counts its stream from its connect and gives up its clock synchronisation at the first
// silence, so only a fresh one brings a rebooted camera's clock right again.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "camera_return.hpp"
#include "capture_session.hpp"
#include "reconnect_rules.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

using Clock = std::chrono::steady_clock;

// A frame's transfer at the link's rate, beside its exposure, for the interval a capture
// expects before it has seen two frames.
constexpr double kFrameTransferS = 0.1;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// A frame taken or broken: the camera is there. The first one after it was away closes the
// time away. The pace and the last frame before a loss are those of the frames taken: a broken
// frame is told only at the end of its wait, seconds after it came.
void CaptureSession::frame_event(bool taken) {
    const Clock::time_point now = Clock::now();
    if (away_) close_away(now);
    if (!taken) return;
    if (events_++ == 0) first_event_ = now;
    last_event_ = now;
}

// Between two frames taken from a streaming camera, every frame of its pace is taken, passed
// over, broken or missed: those the library never saw are the missed ones. A reconnect starts
// the camera's clock and the count afresh.
void CaptureSession::count_gap(uint64_t timestamp) {
    if (options_.mode != Mode::Fast && !(options_.mode == Mode::Timed && options_.frames != 1))
        return;
    const uint64_t counted = counts_.completed_at_take.load() + broken();
    if (gap_timestamp_ != 0 && timestamp > gap_timestamp_) {
        const uint64_t interval = timestamp - gap_timestamp_;
        if (gap_period_us_ == 0 || interval < gap_period_us_) gap_period_us_ = interval;
        const uint64_t between = counted > gap_counted_ + 1 ? counted - gap_counted_ - 1 : 0;
        missed_.fetch_add(frames_missed(static_cast<double>(interval),
                                        static_cast<double>(gap_period_us_), between));
    }
    gap_timestamp_ = timestamp;
    gap_counted_ = counted;
}

// The frames the time away cost, from the last frame event before it to `now`.
void CaptureSession::close_away(Clock_time now) {
    away_ = false;
    const Clock::time_point from = events_ > 0 ? last_event_ : began_;
    const double gap = seconds_between(from, now);
    // A frame given up before the loss may settle as broken in the library's count after it,
    // which moves the count back by one: never below zero.
    const uint64_t broken_now = broken();
    const uint64_t broken_since = broken_now > broken_at_away_ ? broken_now - broken_at_away_ : 0;
    missed_.fetch_add(frames_missed(gap, away_interval_s_, broken_since));
    away_ms_.fetch_add(static_cast<uint64_t>(std::llround(gap * 1000)));
}

// The live connection's counts join those before it, and the handle is torn down: other
// threads see the link down until bring_up.
void CaptureSession::take_down() {
    // Writers may still be reading frames straight from the ring, which goes with the
    // connection; this thread takes no new frame meanwhile.
    pool_.wait_for_ring_writes();
    lunvex_camera* handle = camera_.handle.get();
    watch_.settle_given_up(handle);
    const lunvex_stream_statistics now = FrameWatch::look(handle);
    const std::unique_lock<std::shared_mutex> hold(link_lock_);
    if (!live_) return;
    const StreamTotals live = live_counts(now);
    carried_.completed += live.completed;
    carried_.broken += live.broken;
    carried_.datagrams_received += live.datagrams_received;
    carried_.datagrams_missing += live.datagrams_missing;
    carried_.datagrams_dropped += live.datagrams_dropped;
    live_ = false;
    lunvex_camera_disconnect(handle);
}

// The new connection's stream is counted from here, before any exposure starts.
void CaptureSession::bring_up() {
    lunvex_camera* handle = camera_.handle.get();
    const std::unique_lock<std::shared_mutex> hold(link_lock_);
    read_statistics(at_start_);
    watch_.begin(handle);
    live_ = true;
    gap_timestamp_ = 0;
}

// As the capture began, except that a timed start's time has passed: its stream starts now.
int32_t CaptureSession::restart_exposures() {
    lunvex_camera* handle = camera_.handle.get();
    if (options_.mode == Mode::Trigger) return lunvex_camera_arm_single_electrical_trigger(handle);
    return lunvex_camera_start_exposure(handle);
}

CaptureSession::Attempt CaptureSession::reconnect_once(std::string& problem) {
    lunvex_camera* handle = camera_.handle.get();
    const std::string& ip = camera_.camera_ip;
    auto again = [&](const std::string& why) {
        problem = why;
        // A failure after the connect leaves the handle connected: its counts join the
        // capture's when the stream was already counted.
        if (live_) take_down();
        lunvex_camera_disconnect(handle);
        return Attempt::Again;
    };
    switch (connect_same_camera(handle, ip, camera_.host_ip, base_.serial, "the capture began",
                                problem)) {
        case Return::Refused:
            return Attempt::Refused;
        case Return::Again:
            return Attempt::Again;
        case Return::Back:
            break;
    }
    if (const std::string failed = apply_settings(); !failed.empty()) return again(failed);
    lunvex_exposure_config config{};
    if (const int32_t status = lunvex_camera_get_exposure_config(handle, &config); status != 0) {
        return again(status_message("exposure configuration read of " + ip + " failed", status));
    }
    // The frames after the reconnect must be what their headers say, as those before it.
    if (config.exposure_ms != set_config_.exposure_ms ||
        config.black_level != set_config_.black_level || config.gain != set_config_.gain ||
        config.gain_flag != set_config_.gain_flag ||
        config.exposure_speed != set_config_.exposure_speed) {
        return again("the settings of " + ip + " read back differ from those set");
    }
    bring_up();
    if (const int32_t status = restart_exposures(); status != 0) {
        return again(status_message("exposure start of " + ip + " failed", status));
    }
    refresh_temperature();
    return Attempt::Back;
}

bool CaptureSession::ride_out(const std::string& why) {
    const Clock::time_point lost = Clock::now();
    const double timeout = *options_.reconnect_timeout_s;
    if (!away_) {
        away_ = true;
        away_deadline_ = lost + std::chrono::milliseconds(std::llround(timeout * 1000));
        away_interval_s_ = frame_interval_s(seconds_between(first_event_, last_event_), events_,
                                            options_.exposure_s + kFrameTransferS);
        broken_at_away_ = broken();
    }
    const uint64_t after = counts_.accepted.load();
    output_.line(output_.json() ? JsonObject()
                                      .add("event", "camera_lost")
                                      .add("camera", camera_.camera_ip)
                                      .add("after_frame", after)
                                      .add("reason", why)
                                      .add("reconnect_timeout_s", timeout)
                                      .str()
                                : "camera " + camera_.camera_ip + " lost after frame " +
                                      std::to_string(after) + ": " + why +
                                      "; reconnecting for up to " + away_seconds_text(timeout));
    take_down();
    Clock::time_point end = away_deadline_;
    if (options_.duration_s > 0) {
        end = std::min(end, began_ + std::chrono::microseconds(
                                         static_cast<int64_t>(options_.duration_s * 1e6)));
    }
    std::string last = why;
    for (unsigned attempt = 0;; ++attempt) {
        if (!pause_before_attempt(attempt, end, [this] { return stopping(); })) break;
        const Attempt outcome = reconnect_once(last);
        if (outcome == Attempt::Back) {
            const uint64_t number = reconnects_.fetch_add(1) + 1;
            const double away = seconds_between(lost, Clock::now());
            output_.line(output_.json() ? JsonObject()
                                              .add("event", "camera_back")
                                              .add("camera", camera_.camera_ip)
                                              .add("reconnect", number)
                                              .add("serial", base_.serial)
                                              .add("seconds", away)
                                              .str()
                                        : "camera " + camera_.camera_ip + " back after " +
                                              away_seconds_text(away) + " (reconnect " +
                                              std::to_string(number) + ", serial " +
                                              std::to_string(base_.serial) +
                                              ", settings restored); the capture goes on");
            return true;
        }
        if (outcome == Attempt::Refused) {
            close_away(Clock::now());
            fail(kExitCamera, last + "; the capture ends");
            return false;
        }
    }
    close_away(Clock::now());
    if (stopping()) return false;
    if (Clock::now() < away_deadline_) return false;  // the capture's --duration ended
    fail(kExitCamera, "camera " + camera_.camera_ip + " did not come back within " +
                          away_seconds_text(timeout) + " (--reconnect-timeout); last: " + last +
                          "; the capture ends");
    return false;
}

// ", 1 reconnect, 5 frames missed while away (8.2 s)"
std::string CaptureSession::reconnect_summary() const {
    const uint64_t count = reconnects_.load();
    const uint64_t missed = missed_.load();
    return ", " + std::to_string(count) + (count == 1 ? " reconnect, " : " reconnects, ") +
           std::to_string(missed) + (missed == 1 ? " frame" : " frames") + " missed while away (" +
           away_seconds_text(static_cast<double>(away_ms_.load()) / 1000.0) + ")";
}

}  // namespace lunvex::tool

// A connected camera gone away: the first call that meets its silence (a reading, an
// exposure's wait) takes it away. Until it is back the device answers the standard's "not
// connected" (0x407, HTTP 200) on every member that needs the camera, while the exposure's
// state still tells a client that the exposure under way ended in the error state. A thread
// of the device connects the handle anew with the capture's growing pause (at once, 1, 2, 4,
// 8, 16 s, then every 16 s), the same camera only (its serial number), sets again the gain,
// offset and cooling a client set, and the device serves again, no restart. A disconnect or
// the server's end stops the attempts; another camera at the address ends them with the
// device not connected, its state saying why.
#include <cstdio>

#include "camera_device.hpp"
#include "camera_return.hpp"
#include "report.hpp"

namespace lunvex::alpaca {

using Clock = std::chrono::steady_clock;

Outcome CameraDevice::away_outcome() const {
    return Outcome::fail(kNotConnected,
                         "the camera is away (" + away_reason_ + "); it is being connected again");
}

void CameraDevice::lost(const std::string& why) {
    const std::lock_guard lock(mutex_);
    if (away_ || disconnecting_ || !camera_ || away_stop_) return;
    away_ = true;
    away_reason_ = why;
    away_since_ = Clock::now();
    away_last_.clear();
    // The one before ended as it brought the camera back (its last step).
    if (away_thread_.joinable()) away_thread_.join();
    std::printf("camera %s away: %s; reconnecting\n", camera_->camera_ip.c_str(), why.c_str());
    std::fflush(stdout);
    away_thread_ = std::thread([this] { ride_out(); });
}

void CameraDevice::stop_ramp() {
    {
        const std::lock_guard lock(mutex_);
        ramp_stop_ = true;
    }
    ramp_wake_.notify_all();
    if (ramp_thread_.joinable()) ramp_thread_.join();
}

bool CameraDevice::stopped_away() const {
    const std::lock_guard lock(mutex_);
    return away_stop_;
}

tool::Return CameraDevice::reconnect_once(lunvex_camera* handle, const std::string& camera_ip,
                                          const std::string& host_ip, uint64_t serial,
                                          std::string& problem) {
    if (const tool::Return outcome = tool::connect_same_camera(handle, camera_ip, host_ip, serial,
                                                               "it was connected", problem);
        outcome != tool::Return::Back) {
        return outcome;
    }
    std::optional<uint16_t> gain, offset;
    {
        const std::lock_guard lock(mutex_);
        gain = gain_set_;
        offset = offset_set_;
    }
    int32_t status = 0;
    if (gain) status = lunvex_camera_set_gain(handle, *gain);
    if (status == 0 && offset) status = lunvex_camera_set_offset(handle, *offset);
    if (status != 0) {
        problem = tool::status_message("restoring the gain and offset of " + camera_ip, status);
        lunvex_camera_disconnect(handle);
        return tool::Return::Again;
    }
    return tool::Return::Back;
}

void CameraDevice::ride_out() {
    // The cooler's ramp holds the handle while it runs: it starts again once the camera is back.
    bool cooling = false;
    {
        const std::lock_guard switching(cooler_mutex_);
        {
            const std::lock_guard lock(mutex_);
            cooling = cooler_on_;
        }
        stop_ramp();
    }
    lunvex_camera* handle = nullptr;
    std::string camera_ip, host_ip;
    std::optional<uint64_t> serial;
    {
        // Every call that met the silence ends first: nothing may be inside the handle while
        // it is disconnected. Calls that come later find the camera away and keep off it.
        const std::unique_lock use(handle_use_);
        const std::lock_guard lock(mutex_);
        handle = camera_->handle.get();
        camera_ip = camera_->camera_ip;
        host_ip = camera_->host_ip;
        serial = serial_;
        lunvex_camera_disconnect(handle);
    }
    const auto never = Clock::time_point::max();
    const auto stop = [this] { return stopped_away(); };
    for (unsigned attempt = 0; serial; ++attempt) {
        if (!tool::pause_before_attempt(attempt, never, stop)) return;
        std::string problem;
        const tool::Return outcome = reconnect_once(handle, camera_ip, host_ip, *serial, problem);
        if (outcome == tool::Return::Back) {
            const std::lock_guard switching(cooler_mutex_);
            const std::lock_guard lock(mutex_);
            const double away_s = std::chrono::duration<double>(Clock::now() - away_since_).count();
            std::printf("camera %s back after %.1f s (reconnect %llu, serial %llu)\n",
                        camera_ip.c_str(), away_s, static_cast<unsigned long long>(++reconnects_),
                        static_cast<unsigned long long>(*serial));
            std::fflush(stdout);
            if (cooling && !away_stop_) {
                ramp_stop_ = false;
                ramp_thread_ = std::thread([this] { run_ramp(); });
            }
            away_ = false;
            return;
        }
        const std::lock_guard lock(mutex_);
        away_last_ = problem;
        if (outcome == tool::Return::Refused) break;
    }
    // Another camera answers (or the serial number was never read): not this device's camera.
    // The device is not connected; a client's connect starts afresh.
    const std::unique_lock use(handle_use_);
    const std::lock_guard lock(mutex_);
    if (!serial) away_last_ = "its serial number was never read, so no other camera is told apart";
    std::printf("camera %s: %s; not connected\n", camera_ip.c_str(), away_last_.c_str());
    std::fflush(stdout);
    connect_problem_ = away_last_;
    camera_.reset();
    away_ = false;
    cooler_on_ = false;
    applied_set_point_.reset();
    image_ready_ = false;
}

}  // namespace lunvex::alpaca

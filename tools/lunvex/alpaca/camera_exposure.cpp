// The exposure state machine of a camera device: startexposure returns at once and a thread
// of the device sets the camera, starts it (now, at a time, or on the trigger), waits for the
// frame and cuts the subframe out of it; the state a client reads follows the clock while the
// camera exposes and the thread's steps after.
#include <algorithm>
#include <cstring>

#include "LunvexClientExtensions.h"
#include "camera_device.hpp"
#include "capture_options.hpp"
#include "exposure_rule.hpp"
#include "report.hpp"

namespace lunvex::alpaca {
namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock time in microseconds, to be compared with a StartMode's at_us. Spans of time are
// measured with Clock instead, which does not jump when the host's time is set.
int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Checks and resets under one hold of mutex_, so two clients cannot both pass the
// exposure_running_ test. The connection is asked about before the lock, hence run_exposure()
// looks at camera_ once more on its own thread.
Outcome CameraDevice::start_exposure(double seconds, bool /*light: no shutter, all alike*/) {
    if (auto refused = not_connected()) return *refused;
    if (seconds < 0) return Outcome::fail(kInvalidValue, "a negative exposure time");
    const std::lock_guard lock(mutex_);
    const uint32_t speed = readout_mode_ == 1 ? LUNVEX_SPEED_FAST : LUNVEX_SPEED_NORMAL;
    const rules::ExposureChoice choice = rules::choose_exposure(seconds, speed);
    if (choice.fit == rules::ExposureFit::Refused)
        return Outcome::fail(kInvalidValue, "Duration " + choice.text);
    // Start plus size may touch the edge but not pass it: StartX 8976 with NumX 600 ends at 9576
    // and is taken, StartX 9000 with NumX 600 makes 9600 and is refused.
    if (start_x_ + num_x_ > LUNVEX_FRAME_WIDTH || start_y_ + num_y_ > LUNVEX_FRAME_HEIGHT)
        return Outcome::fail(kInvalidValue, "the subframe (StartX " + std::to_string(start_x_) +
                                                ", NumX " + std::to_string(num_x_) + ", StartY " +
                                                std::to_string(start_y_) + ", NumY " +
                                                std::to_string(num_y_) + ") reaches past the " +
                                                "sensor's 9576 x 6380 pixels");
    // exposure_running_ outlives the state a client sees: after an abort, or while fast mode is
    // being stopped, state_ is already Idle but the thread has not finished.
    if (exposure_running_)
        return Outcome::fail(kInvalidOperation,
                             state_ == CameraState::Idle
                                 ? "the camera is still ending the exposure before; try again"
                                 : "an exposure is under way");
    // The lead is tested here as well as when the mode is set, since time passes in between: a
    // start set 8 s ahead and asked for 4 s later has 4 s left and is refused. This method does
    // not reset start_mode_, so a timed start gone by keeps refusing until a new mode is set.
    if (start_mode_.kind == StartMode::Kind::Timed && start_mode_.at_us < now_us() + 5'000'000)
        return Outcome::fail(kInvalidOperation,
                             "the timed start must lie at least 5 s ahead; set it again");
    // A finished thread stays joinable, and assigning to a joinable std::thread ends the program,
    // so the previous one is joined first.
    if (exposure_thread_.joinable()) exposure_thread_.join();
    if (stop_thread_.joinable()) stop_thread_.join();
    exposure_running_ = true;
    aborted_ = false;
    // image_ keeps the older pixels, but image() refuses to hand them out while this flag is
    // false.
    image_ready_ = false;
    exposure_problem_.clear();
    exposure_ms_ = choice.exposure_ms;
    exposure_began_ = Clock::now();
    exposure_starts_.reset();
    const StartMode start = start_mode_;
    // Carries the wall-clock start over to the steady clock as a distance from now: a start
    // 8,000,000 us ahead becomes exposure_began_ plus 8 s. camera_state() and percent_completed()
    // count from it.
    if (start.kind == StartMode::Kind::Timed)
        exposure_starts_ = exposure_began_ + std::chrono::microseconds(start.at_us - now_us());
    // A triggered exposure also waits but has no exposure_starts_, so it reads as Waiting until
    // take_frame() moves it on to Download.
    state_ = start.kind == StartMode::Kind::Now ? CameraState::Exposing : CameraState::Waiting;
    exposure_thread_ = std::thread(
        [this, ms = choice.exposure_ms, speed, start] { run_exposure(ms, speed, start); });
    return Outcome::done();
}

// The exposure ends in the standard's error state. A camera that met it silent is gone away:
// its frame will not come, and the device answers as not connected until it is back.
void CameraDevice::fail_exposure(const std::string& message, int32_t status) {
    {
        const std::lock_guard lock(mutex_);
        // After an abort the state stays Idle as abort_exposure() left it: a wait cut short by the
        // stop is no error to show.
        if (!aborted_) {
            state_ = CameraState::Error;
            exposure_problem_ = message;
        }
        exposure_running_ = false;
    }
    // Failures that are not the camera's silence, such as an overwritten frame, come with status 0
    // and so leave the connection alone.
    if (status == LUNVEX_ETIMEDOUT) lost(message);
}

// Body of the exposure thread: set the camera, start it, wait, copy the frame, then stop fast
// mode. Whichever way it leaves, exposure_running_ must end up false, or start_exposure() would
// refuse from then on; fail_exposure() sees to that on the failing paths.
void CameraDevice::run_exposure(uint32_t exposure_ms, uint32_t speed, StartMode start) {
    // Held shared until the thread ends, so a disconnect, which needs it exclusively, cannot free
    // the handle under the raw pointer used below.
    const std::shared_lock use(handle_use_);
    lunvex_camera* camera = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (camera_ && !away_) camera = camera_->handle.get();
    }
    if (camera == nullptr) return fail_exposure("the camera is not connected", 0);
    int32_t status = 0;
    {
        // Other settings are changed by reading the whole set and writing it back; without this
        // lock such a change could put the old exposure time back. The time goes over in seconds:
        // 1500 ms becomes 1.5.
        const std::lock_guard settings(settings_mutex_);
        status = lunvex_camera_set_exposure(camera, speed, exposure_ms / 1000.0, 0);
    }
    if (status != 0)
        return fail_exposure(tool::status_message("setting the exposure", status), status);
    if (start.kind == StartMode::Kind::Trigger)
        status = lunvex_camera_arm_single_electrical_trigger(camera);
    else if (start.kind == StartMode::Kind::Timed)
        status = lunvex_camera_start_exposure_at_time_us(camera, start.at_us);
    else
        status = lunvex_camera_start_exposure(camera);
    if (status != 0)
        return fail_exposure(tool::status_message("starting the exposure", status), status);
    {
        const std::lock_guard lock(mutex_);
        // For an immediate start the count begins anew here, so the time spent setting up the
        // camera does not count as exposure.
        if (start.kind == StartMode::Kind::Now) exposure_began_ = Clock::now();
    }
    lunvex_frame_info info{};
    status = wait_for_frame(info, start.kind == StartMode::Kind::Trigger);
    {
        const std::lock_guard lock(mutex_);
        // Looked at before status, because a stopped exposure may return with an error or even
        // with a frame, and neither is wanted any more.
        if (aborted_) {
            exposure_running_ = false;
            return;
        }
    }
    if (status != 0)
        return fail_exposure(tool::status_message("waiting for the frame", status), status);
    take_frame(info);
    // Fast mode sends frame after frame until stopped; the stop's pause of 5 s keeps this
    // thread, so that the next exposure waits for it.
    if (speed == LUNVEX_SPEED_FAST) lunvex_camera_stop_exposure(camera);
    const std::lock_guard lock(mutex_);
    // Cleared last: until now the state may read Idle with the image ready while a new exposure is
    // still refused.
    exposure_running_ = false;
}

int32_t CameraDevice::wait_for_frame(lunvex_frame_info& info, bool trigger) {
    lunvex_camera* camera = nullptr;
    {
        const std::lock_guard lock(mutex_);
        camera = camera_->handle.get();
    }
    while (true) {
        const int32_t status = lunvex_camera_read_frame_ready_event(camera, &info);
        // Taken after the wait, not around it, so state reads and aborts get through while the
        // camera is silent; it is released again on each turn of the loop.
        const std::lock_guard lock(mutex_);
        if (aborted_) return status;
        // A trigger may come at any time: no frame within the wait is no failure, unless the
        // camera went away meanwhile.
        if (status == LUNVEX_ETIMEDOUT && trigger && !away_) continue;
        if (status == 0 && state_ == CameraState::Waiting) exposure_began_ = Clock::now();
        return status;
    }
}

// Copies the subframe out of the full frame in the receiver's slot, and publishes it once the slot
// proves unchanged. Failures are reported through fail_exposure(), not to the caller.
void CameraDevice::take_frame(const lunvex_frame_info& info) {
    lunvex_camera* camera = nullptr;
    uint32_t x0 = 0, y0 = 0, width = 0, height = 0;
    {
        const std::lock_guard lock(mutex_);
        state_ = CameraState::Download;
        camera = camera_->handle.get();
        x0 = start_x_;
        y0 = start_y_;
        width = num_x_;
        height = num_y_;
    }
    uint16_t* data = nullptr;
    size_t size = 0;
    lunvex_slot_state before{};
    lunvex_slot_state after{};
    int32_t status = lunvex_camera_get_slot_state(camera, info.slot, &before);
    if (status == 0) status = lunvex_camera_get_frame_data(camera, &info, &data, &size);
    if (status != 0)
        return fail_exposure(tool::status_message("reading the frame", status), status);
    auto image = std::make_shared<Image>();
    image->start_x = x0;
    image->start_y = y0;
    image->width = width;
    image->height = height;
    image->pixels.resize(static_cast<size_t>(width) * height);
    // The source rows are full sensor rows, the target rows just `width` pixels. With x0 = 100, y0
    // = 10 and y = 2 the copy starts at pixel 12 * 9576 + 100 = 115,012. Pointers step in pixels,
    // while the length is in bytes, two to a pixel.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(image->pixels.data() + static_cast<size_t>(y) * width,
                    data + static_cast<size_t>(y0 + y) * LUNVEX_FRAME_WIDTH + x0, width * 2U);
    // Has to be read after the last row is copied. An unchanged sequence shows that the slot was
    // not reused during the copy; the timestamp in `before` shows that it still held this frame
    // when the copy began.
    status = lunvex_camera_get_slot_state(camera, info.slot, &after);
    // The receiver may take the slot again for a later frame (fast mode) while it is copied.
    if (status != 0 || before.complete == 0 || before.timestamp != info.timestamp ||
        after.sequence != before.sequence)
        return fail_exposure("the frame was overwritten while it was read; expose again", 0);
    const std::lock_guard lock(mutex_);
    // Never ready before the exposure time has passed since the start, whatever the clocks say.
    const auto due = exposure_began_ + std::chrono::milliseconds(exposure_ms_);
    if (Clock::now() < due) {
        // Opened during the sleep so that clients can read the state and abort; locked again
        // because the guard will unlock it on return. An immediate 2000 ms exposure whose frame is
        // copied after 1900 ms sleeps the remaining 100 ms.
        mutex_.unlock();
        std::this_thread::sleep_until(due);
        mutex_.lock();
    }
    // An abort may have come during the copy or the sleep; its Idle state stands and the image is
    // dropped.
    if (aborted_) return;
    // Replaces the pointer, not the pixels: a client still sending the former image keeps it alive
    // through its own shared_ptr.
    image_ = std::move(image);
    image_ready_ = true;
    last_ms_ = exposure_ms_;
    last_start_us_ = static_cast<int64_t>(info.timestamp);
    state_ = CameraState::Idle;
}

// Marks the exposure aborted and answers; the exposure thread finds the mark when its wait returns
// and clears exposure_running_ then. With nothing running, or on a second abort, it succeeds
// without touching the camera.
Outcome CameraDevice::abort_exposure() {
    if (auto refused = not_connected()) return *refused;
    const std::lock_guard lock(mutex_);
    if (!exposure_running_ || aborted_) return Outcome::done();
    aborted_ = true;
    state_ = CameraState::Idle;
    if (stop_thread_.joinable()) stop_thread_.join();
    // The camera's stop pauses 5 s: the answer does not wait for it. The thread takes no lock
    // of the device's, so that joining it under one never waits on itself.
    lunvex_camera* camera = camera_->handle.get();
    stop_thread_ = std::thread([this, camera] {
        const std::shared_lock use(handle_use_);
        const int32_t status = lunvex_camera_stop_exposure(camera);
        if (status != 0) tool::print_error(tool::status_message("stopping the exposure", status));
    });
    return Outcome::done();
}

// Works out the state from the clock and leaves state_ as it is. A timed exposure of 10 s reads
// Waiting before its start, Exposing for the next 10 s, then Reading until take_frame() sets
// Download.
Outcome CameraDevice::camera_state() const {
    if (auto refused = not_connected(true)) return *refused;
    const std::lock_guard lock(mutex_);
    CameraState state = state_;
    const auto now = Clock::now();
    if (state == CameraState::Waiting && exposure_starts_ && now >= *exposure_starts_)
        state = CameraState::Exposing;
    if (state == CameraState::Exposing) {
        const auto began = exposure_starts_ ? *exposure_starts_ : exposure_began_;
        if (now >= began + std::chrono::milliseconds(exposure_ms_)) state = CameraState::Reading;
    }
    return Outcome::of(static_cast<int>(state));
}

Outcome CameraDevice::image_ready() const {
    if (auto refused = not_connected(true)) return *refused;
    const std::lock_guard lock(mutex_);
    return Outcome::of(image_ready_);
}

Outcome CameraDevice::percent_completed() const {
    // Called before the lock, since camera_state() takes mutex_ itself and a std::mutex cannot be
    // locked twice by one thread.
    const Outcome state = camera_state();
    if (state.error != kOk) return state;
    const std::lock_guard lock(mutex_);
    switch (static_cast<CameraState>(state.value.get<int>())) {
        case CameraState::Idle:
            // Idle means finished if an image is ready; before the first exposure or after an
            // abort there is nothing to give a percentage of.
            if (image_ready_) return Outcome::of(100);
            return Outcome::fail(kInvalidOperation, "no exposure under way");
        case CameraState::Waiting:
            return Outcome::of(0);
        case CameraState::Exposing: {
            const auto began = exposure_starts_ ? *exposure_starts_ : exposure_began_;
            const double done =
                std::chrono::duration<double, std::milli>(Clock::now() - began).count();
            // 3 s into a 12 s exposure gives 25. A time of zero counts as complete, which avoids
            // dividing by it, and the cast below drops fractions, so 99.9 reads 99.
            const double part = exposure_ms_ == 0 ? 100.0 : 100.0 * done / exposure_ms_;
            return Outcome::of(static_cast<int>(std::clamp(part, 0.0, 100.0)));
        }
        case CameraState::Error:
            return Outcome::fail(kDriverError, exposure_problem_);
        default:
            return Outcome::of(100);
    }
}

Outcome CameraDevice::last_duration() const {
    if (auto refused = not_connected()) return *refused;
    const std::lock_guard lock(mutex_);
    // Set when an image is published, so after a failed or aborted exposure this still tells of
    // the last one that succeeded.
    if (!last_ms_) return Outcome::fail(kValueNotSet, "no exposure has been taken yet");
    return Outcome::of(*last_ms_ / 1000.0);
}

Outcome CameraDevice::last_start_time() const {
    if (auto refused = not_connected()) return *refused;
    const std::lock_guard lock(mutex_);
    if (!last_start_us_) return Outcome::fail(kValueNotSet, "no exposure has been taken yet");
    return Outcome::of(tool::utc_text(*last_start_us_));
}

Outcome CameraDevice::image(std::shared_ptr<const Image>& out) const {
    if (auto refused = not_connected()) return *refused;
    const std::lock_guard lock(mutex_);
    // Tested before image_ready_, so that a client learns why the exposure failed and not merely
    // that there is no image.
    if (state_ == CameraState::Error) return Outcome::fail(kDriverError, exposure_problem_);
    if (!image_ready_ || !image_)
        return Outcome::fail(kInvalidOperation, "no image is ready: start an exposure first");
    out = image_;
    return Outcome::done();
}

// Gathers the values that can be had now and leaves out those answered with an error, such as the
// percentage when idle without an image. mutex_ is not held across the calls, as they lock it
// themselves, so the entries may stem from slightly different moments.
nlohmann::json CameraDevice::device_state() {
    nlohmann::json list = nlohmann::json::array();
    const auto add = [&](const char* name, const Outcome& outcome) {
        if (outcome.error == kOk) list.push_back({{"Name", name}, {"Value", outcome.value}});
    };
    add("CameraState", camera_state());
    add("CCDTemperature", temperature(false));
    add("CoolerPower", temperature(true));
    add("ImageReady", image_ready());
    add("PercentCompleted", percent_completed());
    if (connected()) add("TimeStamp", Outcome::of(tool::utc_text(now_us())));
    return list;
}

}  // namespace lunvex::alpaca

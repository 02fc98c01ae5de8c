/*
 * Runs two threads over one camera handle: one waits for frames, makes previews and offers pixels
 * to the recording, the other polls temperature, alarms and stream figures. Frames are read in
 * place in the ring, so a result counts only if its slot still has the same sequence number
 * afterwards. The threads share settings under settings_lock_ and use the handle under a shared
 * hold of link_. When a wait or reading times out, the loss is reported through lost(), and the
 * telemetry thread rides it out while the frame thread stays parked.
 */
#include "view_session.hpp"

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "camera_meta.hpp"
#include "camera_units.hpp"
#include "capture_options.hpp"
#include "output_folder.hpp"
#include "report.hpp"
#include "ring_reads.hpp"
#include "view_messages.hpp"

namespace lunvex::view {
namespace {

constexpr auto kTelemetryEvery = std::chrono::seconds(1);
// Paces retries when a start or wait fails at once, which would otherwise spin the frame loop.
constexpr auto kAfterFailure = std::chrono::milliseconds(200);

// The processor time this thread has used, which the benchmark sets against a memcpy.
double thread_cpu_ms() {
    // The clock counts the calling thread alone, so two readings can be subtracted only if both
    // come from the same thread. 2 s and 500,000,000 ns give 2500 ms.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

// handle_ is taken from camera_, so camera_ must stay declared before it in the class.
ViewSession::ViewSession(tool::Connected camera, tool::FrameMeta base, std::string save_dir,
                         Publish publish)
    : camera_(std::move(camera)),
      handle_(camera_.handle.get()),
      save_dir_(std::move(save_dir)),
      publish_(std::move(publish)),
      base_(std::move(base)) {
    // Rounded to the nearest rather than cut off: 0.5 s becomes 500.
    exposure_ms_ = static_cast<uint32_t>(std::lround(base_.exposure_s * 1000));
}

ViewSession::~ViewSession() {
    stop();
}

void ViewSession::start() {
    // Read before either thread exists, so it needs no lock here.
    lunvex_camera_get_stream_statistics(handle_, &connection_start_);
    frames_ = std::thread([this] { frame_loop(); });
    telemetry_ = std::thread([this] { telemetry_loop(); });
}

void ViewSession::stop() {
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        // Set under the lock so that a thread between testing its condition and falling asleep
        // cannot miss the notify below. The exchange lets a second call, such as the destructor's
        // after an explicit stop, return at once.
        if (stopping_.exchange(true)) return;
    }
    wake_.notify_all();
    if (frames_.joinable()) frames_.join();
    if (telemetry_.joinable()) telemetry_.join();
    // Only after the join, when the frame thread can no longer offer it a frame.
    recording_.finish();
    bool streaming = false;
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        streaming = running_ && speed_ == Speed::Fast;
    }
    if (streaming && !away_.load()) lunvex_camera_stop_exposure(handle_);
}

void ViewSession::frame_loop() {
    while (!stopping_.load()) {
        {
            std::unique_lock<std::mutex> guard(settings_lock_);
            wake_.wait(guard, [this] { return (running_ && !away_.load()) || stopping_.load(); });
        }
        if (stopping_.load()) break;
        bool done = false;
        {
            const std::shared_lock<std::shared_mutex> use(link_);
            // The camera may have gone away between the wait above and getting link_, so this is
            // asked again before the handle is used.
            if (away_.load()) continue;
            done = run_once();
        }
        // Sleeps with link_ released, so a pause never delays a reconnect.
        if (!done) std::this_thread::sleep_for(kAfterFailure);
    }
}

// One start where one is due, and one wait for a frame. False after a failure.
bool ViewSession::run_once() {
    bool start = false;
    Speed speed = Speed::Normal;
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        start = restart_;
        // The due start is consumed under the lock, while the camera call itself runs without it,
        // leaving the settings free meanwhile.
        restart_ = false;
        speed = speed_;
    }
    if (start) {
        if (const int32_t status = lunvex_camera_start_exposure(handle_); status != 0) {
            const std::lock_guard<std::mutex> guard(settings_lock_);
            problem_ = tool::status_message("exposure start failed", status);
            // Parks the frame loop until running_ is set again, instead of repeating a refused
            // start.
            running_ = false;
            return false;
        }
    }
    lunvex_frame_info info{};
    const int32_t status = lunvex_camera_read_frame_ready_event(handle_, &info);
    if (status == 0) take(info, Clock::now());
    bool silent = false;
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        // Normal mode takes a start for every frame, a broken or missed one included.
        if (speed == Speed::Normal && running_) restart_ = true;
        // A timeout counts as silence only while frames are still wanted; after a stop, none is
        // expected.
        silent = status == LUNVEX_ETIMEDOUT && running_;
        if (status != 0 && status != LUNVEX_ECANCELED && status != LUNVEX_ETIMEDOUT) {
            problem_ = tool::status_message("the wait for a frame failed", status);
            return false;
        }
        problem_.clear();
    }
    // No frame within the wait of a frame asked for: the camera went silent, or restarted and
    // no longer streams; a fresh connection mends both.
    if (silent) lost(tool::status_message("no frame came within the frame's wait", status));
    return true;
}

void ViewSession::take(const lunvex_frame_info& info, Clock::time_point announced) {
    lunvex_slot_state before{};
    uint16_t* pixels = nullptr;
    size_t count = 0;
    // Tested in this order so that pixels are fetched only from a slot still holding the announced
    // frame. A frame already gone here is dropped without adding to overwritten_.
    if (!slot_holds(handle_, info.slot, info.timestamp, before) ||
        lunvex_camera_get_frame_data(handle_, &info, &pixels, &count) != 0 ||
        count != LUNVEX_FRAME_PIXELS) {
        return;
    }
    PreviewRequest request;
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        request = request_;
    }
    const double cpu_before = thread_cpu_ms();
    const FrameView frame{pixels, LUNVEX_FRAME_WIDTH, LUNVEX_FRAME_HEIGHT, LUNVEX_FRAME_WIDTH};
    make_preview(frame, request, preview_);
    PreviewTimes times;
    times.cpu_ms = thread_cpu_ms() - cpu_before;
    lunvex_stream_statistics now{};
    lunvex_camera_get_stream_statistics(handle_, &now);
    // The recording gets its own check of the slot, since it reads the same ring memory before the
    // test below.
    recording_.offer(
        pixels, info.timestamp, [&] { return slot_unchanged(handle_, info.slot, before.sequence); },
        totals(now));
    // The preview was computed from live ring memory; a changed sequence means it may mix two
    // frames, so it is discarded and gets no number.
    if (!slot_unchanged(handle_, info.slot, before.sequence)) {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        ++overwritten_;
        return;
    }
    uint64_t number = 0;
    times.ready_ms = std::chrono::duration<double, std::milli>(Clock::now() - announced).count();
    {
        const std::lock_guard<std::mutex> guard(settings_lock_);
        number = ++previews_;
        preview_ms_ = times.ready_ms;
    }
    {
        const std::lock_guard<std::mutex> guard(newest_lock_);
        // Stored before publishing, so that a page asking for a tile by this number finds the
        // frame already known.
        newest_ = {number, info.slot, before.sequence, info.timestamp};
    }
    publish_(preview_message(preview_, number, info.timestamp, times), true);
}

void ViewSession::telemetry_loop() {
    auto last = Clock::now();
    uint64_t last_completed = 0;
    while (!stopping_.load()) {
        if (away_.load()) {
            ride_out();
            last = Clock::now();
            // Restarts the frame count and clock at the return, so the time away does not drag
            // down the first rate.
            last_completed = totals(connection_start_).frames_completed;
            continue;
        }
        lunvex_temp_power thermal{};
        lunvex_alarms alarms{};
        lunvex_stream_statistics stream{};
        int32_t status = 0;
        bool alarms_read = false;
        {
            const std::shared_lock<std::shared_mutex> use(link_);
            status = lunvex_camera_get_temp_power(handle_, &thermal);
            alarms_read = status == 0 && lunvex_camera_get_alarms(handle_, &alarms) == 0;
            lunvex_camera_get_stream_statistics(handle_, &stream);
            stream = totals(stream);
        }
        const bool read = status == 0;
        const auto now = Clock::now();
        {
            const std::lock_guard<std::mutex> guard(settings_lock_);
            thermal_read_ = read;
            if (read) thermal_ = thermal;
            alarms_ = alarms_read ? tool::alarm_words(alarms) : "not read";
            const double seconds = std::chrono::duration<double>(now - last).count();
            // Frames completed since the last pass over the time really elapsed: 10 more in 2 s
            // give 5.
            fps_ = seconds > 0
                       ? static_cast<double>(stream.frames_completed - last_completed) / seconds
                       : 0;
            stream_ = stream;
        }
        last = now;
        last_completed = stream.frames_completed;
        if (status == LUNVEX_ETIMEDOUT)
            lost(tool::status_message("no answer to a reading", status));
        publish_state();
        std::unique_lock<std::mutex> guard(settings_lock_);
        // Ends early on a stop or a loss, so a ride-out need not wait for the full second.
        wake_.wait_for(guard, kTelemetryEvery, [this] { return stopping_.load() || away_.load(); });
    }
}

void ViewSession::publish_state() {
    // Called from the telemetry thread while take() publishes from the frame thread, so the
    // callback must bear calls from both at once.
    publish_(state_json(), false);
}

}  // namespace lunvex::view

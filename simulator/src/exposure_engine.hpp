// Exposures in time: single exposures queued by (4, 0) or the trigger, fast mode streaming
// frame after frame, and the timed start that waits for the camera's clock. One thread, which
// sends each frame through the function it is given when the frame is due.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "camera_clock.hpp"
#include "camera_core.hpp"
#include "platform/thread_safety.hpp"

namespace lunvex::sim {

// The exposure_state byte of (4, 3).
constexpr uint8_t kStateIdle = 0;
constexpr uint8_t kStateExposing = 1;  // exposing, reading out or streaming
constexpr uint8_t kStateWaiting = 2;   // armed for the trigger or waiting for a start time

class ExposureEngine {
public:
    using Clock = std::chrono::steady_clock;
    // Sends one frame: its timestamp (the camera's clock at the start of its exposure) and
    // exposure time. Blocks until the frame is out.
    using SendFrame = std::function<void(uint64_t timestamp, uint32_t exposure_ms)>;

    ExposureEngine(const CameraClock& clock, SendFrame send);
    ~ExposureEngine();

    void start_thread() LUNVEX_EXCLUDES(mutex_);
    void stop_thread() LUNVEX_EXCLUDES(mutex_);

    void start(const ExposureSettings& settings) LUNVEX_EXCLUDES(mutex_);
    void timed_start(const ExposureSettings& settings, int64_t camera_time_us)
        LUNVEX_EXCLUDES(mutex_);
    void arm() LUNVEX_EXCLUDES(mutex_);
    bool fire(const ExposureSettings& settings) LUNVEX_EXCLUDES(mutex_);
    // Ends fast mode and forgets queued exposures, the timed start and the trigger; a frame
    // already on its way is finished.
    void stop() LUNVEX_EXCLUDES(mutex_);
    // stop(), then waits until no frame is being sent (the caller aborts the send).
    void reset() LUNVEX_EXCLUDES(mutex_);
    uint8_t state() const LUNVEX_EXCLUDES(mutex_);

private:
    struct Job {
        Clock::time_point start;
        ExposureSettings settings;
    };
    // A frame taken from its job, to be sent with the lock released.
    struct Send {
        Clock::time_point start;
        ExposureSettings settings;
        uint64_t generation = 0;
        uint64_t timestamp = 0;
        bool streaming = false;
    };
    void run() LUNVEX_EXCLUDES(mutex_);
    // The job whose frame is due next, if any.
    Job* current_job() LUNVEX_REQUIRES(mutex_);
    // Takes the due frame off its job and marks the engine as sending.
    Send take_due(Job& job, bool streaming) LUNVEX_REQUIRES(mutex_);
    // After the frame is out: when the link is free again and, in fast mode, when the next
    // frame is due.
    void sent(const Send& send) LUNVEX_REQUIRES(mutex_);
    void add_job(const Job& job) LUNVEX_REQUIRES(mutex_);

    const CameraClock& clock_;
    SendFrame send_;
    mutable platform::Mutex mutex_;
    platform::ConditionVariable changed_;
    std::deque<Job> queue_ LUNVEX_GUARDED_BY(mutex_);
    std::optional<Job> stream_ LUNVEX_GUARDED_BY(mutex_);
    // Tells a stream restarted during a send from the old.
    uint64_t stream_generation_ LUNVEX_GUARDED_BY(mutex_) = 0;
    // start = when the camera's clock reaches the requested time
    std::optional<Job> timed_ LUNVEX_GUARDED_BY(mutex_);
    bool armed_ LUNVEX_GUARDED_BY(mutex_) = false;
    bool sending_ LUNVEX_GUARDED_BY(mutex_) = false;
    bool running_ LUNVEX_GUARDED_BY(mutex_) = false;
    Clock::time_point free_at_ LUNVEX_GUARDED_BY(mutex_){};
    std::thread thread_;
};

}  // namespace lunvex::sim

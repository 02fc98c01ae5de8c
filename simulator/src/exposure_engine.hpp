// Exposures in time: single exposures queued by (4, 0) or the trigger, fast mode streaming
// frame after frame, and the timed start that waits for the camera's clock. One thread, which
// sends each frame through the function it is given when the frame is due.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "camera_clock.hpp"
#include "camera_core.hpp"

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

    void start_thread();
    void stop_thread();

    void start(const ExposureSettings& settings);
    void timed_start(const ExposureSettings& settings, int64_t camera_time_us);
    void arm();
    bool fire(const ExposureSettings& settings);
    // Ends fast mode and forgets queued exposures, the timed start and the trigger; a frame
    // already on its way is finished.
    void stop();
    // stop(), then waits until no frame is being sent (the caller aborts the send).
    void reset();
    uint8_t state() const;

private:
    struct Job {
        Clock::time_point start;
        ExposureSettings settings;
    };
    void run();
    // Under the lock: the job whose frame is due next, if any.
    Job* current_job();
    void send_due(std::unique_lock<std::mutex>& lock, Job& job, bool streaming);

    const CameraClock& clock_;
    SendFrame send_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::optional<Job> stream_;
    uint64_t stream_generation_ = 0;  // tells a stream restarted during a send from the old
    std::optional<Job> timed_;  // start = when the camera's clock reaches the requested time
    bool armed_ = false;
    bool sending_ = false;
    bool running_ = false;
    Clock::time_point free_at_{};
    std::thread thread_;
};

}  // namespace lunvex::sim

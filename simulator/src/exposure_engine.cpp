#include "exposure_engine.hpp"

#include <algorithm>

#include "platform/thread.hpp"

namespace lunvex::sim {
namespace {
using std::chrono::microseconds;
using std::chrono::milliseconds;

ExposureEngine::Clock::duration readout_time(const ExposureSettings& settings) {
    return milliseconds(settings.exposure_ms) + milliseconds(settings.delay_ms);
}
}  // namespace

ExposureEngine::ExposureEngine(const CameraClock& clock, SendFrame send)
    : clock_(clock), send_(std::move(send)) {}

ExposureEngine::~ExposureEngine() { stop_thread(); }

void ExposureEngine::start_thread() {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void ExposureEngine::stop_thread() {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        running_ = false;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ExposureEngine::start(const ExposureSettings& settings) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        const Job job{Clock::now(), settings};
        if (settings.speed == 2) {
            if (!stream_) {  // already streaming: nothing changes
                stream_ = job;
                ++stream_generation_;
            }
        } else {
            queue_.push_back(job);
        }
    }
    changed_.notify_all();
}

void ExposureEngine::timed_start(const ExposureSettings& settings, int64_t camera_time_us) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        const int64_t ahead = camera_time_us - static_cast<int64_t>(clock_.now_us());
        timed_ = Job{Clock::now() + microseconds(std::max<int64_t>(0, ahead)), settings};
    }
    changed_.notify_all();
}

void ExposureEngine::arm() {
    const std::lock_guard<std::mutex> guard(mutex_);
    armed_ = true;
}

bool ExposureEngine::fire(const ExposureSettings& settings) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!armed_) return false;
        armed_ = false;
        queue_.push_back({Clock::now(), settings});
    }
    changed_.notify_all();
    return true;
}

void ExposureEngine::stop() {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        queue_.clear();
        stream_.reset();
        timed_.reset();
        armed_ = false;
    }
    changed_.notify_all();
}

void ExposureEngine::reset() {
    stop();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !sending_; });
}

uint8_t ExposureEngine::state() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (sending_ || stream_ || !queue_.empty()) return kStateExposing;
    if (armed_ || timed_) return kStateWaiting;
    return kStateIdle;
}

ExposureEngine::Job* ExposureEngine::current_job() {
    if (stream_) return &*stream_;
    if (!queue_.empty()) return &queue_.front();
    return nullptr;
}

void ExposureEngine::send_due(std::unique_lock<std::mutex>& lock, Job& job, bool streaming) {
    // An exposure cannot begin before the previous frame has left the camera.
    const Clock::time_point start = std::max(job.start, free_at_);
    const ExposureSettings settings = job.settings;
    const uint64_t generation = stream_generation_;
    const auto now = Clock::now();
    const auto since_start = std::chrono::duration_cast<microseconds>(now - start).count();
    const uint64_t timestamp = clock_.now_us() - static_cast<uint64_t>(since_start);
    if (streaming) {
        stream_->start = start;
    } else {
        queue_.pop_front();
    }
    sending_ = true;
    lock.unlock();
    send_(timestamp, settings.exposure_ms);
    lock.lock();
    sending_ = false;
    free_at_ = Clock::now();
    // Fast mode: the next exposure runs while this frame is read out, so the next frame is due
    // one period later, or as soon as the link has carried this one when that takes longer.
    if (streaming && stream_ && generation == stream_generation_) {
        stream_->start = std::max(start + readout_time(settings), free_at_ - readout_time(settings));
    }
    changed_.notify_all();
}

void ExposureEngine::run() {
    platform::name_current_thread("camsim-expose");
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        const auto now = Clock::now();
        if (timed_ && now >= timed_->start) {
            const Job job = *timed_;
            timed_.reset();
            if (job.settings.speed == 2) {
                if (!stream_) {
                    stream_ = job;
                    ++stream_generation_;
                }
            } else {
                queue_.push_back(job);
            }
            continue;
        }
        Job* job = current_job();
        std::optional<Clock::time_point> wake;
        if (job != nullptr) {
            const auto due = std::max(job->start, free_at_) + readout_time(job->settings);
            if (now >= due) {
                send_due(lock, *job, job == (stream_ ? &*stream_ : nullptr));
                continue;
            }
            wake = due;
        }
        if (timed_ && (!wake || timed_->start < *wake)) wake = timed_->start;
        if (wake) {
            changed_.wait_until(lock, *wake);
        } else {
            changed_.wait(lock);
        }
    }
}

}  // namespace lunvex::sim

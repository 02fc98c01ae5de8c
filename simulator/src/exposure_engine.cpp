#include "exposure_engine.hpp"

#include <algorithm>

#include "LunvexClientExtensions.h"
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

ExposureEngine::~ExposureEngine() {
    stop_thread();
}

void ExposureEngine::start_thread() {
    const platform::MutexLock guard(mutex_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void ExposureEngine::stop_thread() {
    {
        const platform::MutexLock guard(mutex_);
        running_ = false;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ExposureEngine::start(const ExposureSettings& settings) {
    {
        const platform::MutexLock guard(mutex_);
        add_job(Job{Clock::now(), settings});
    }
    changed_.notify_all();
}

void ExposureEngine::timed_start(const ExposureSettings& settings, int64_t camera_time_us) {
    {
        const platform::MutexLock guard(mutex_);
        const int64_t ahead = camera_time_us - static_cast<int64_t>(clock_.now_us());
        timed_ = Job{Clock::now() + microseconds(std::max<int64_t>(0, ahead)), settings};
    }
    changed_.notify_all();
}

void ExposureEngine::arm() {
    const platform::MutexLock guard(mutex_);
    armed_ = true;
}

bool ExposureEngine::fire(const ExposureSettings& settings) {
    {
        const platform::MutexLock guard(mutex_);
        if (!armed_) return false;
        armed_ = false;
        queue_.push_back({Clock::now(), settings});
    }
    changed_.notify_all();
    return true;
}

void ExposureEngine::stop() {
    {
        const platform::MutexLock guard(mutex_);
        queue_.clear();
        stream_.reset();
        timed_.reset();
        armed_ = false;
    }
    changed_.notify_all();
}

void ExposureEngine::reset() {
    stop();
    platform::MutexLock lock(mutex_);
    changed_.wait(lock, [this]() LUNVEX_REQUIRES(mutex_) { return !sending_; });
}

uint8_t ExposureEngine::state() const {
    const platform::MutexLock guard(mutex_);
    if (sending_ || stream_ || !queue_.empty()) return kStateExposing;
    if (armed_ || timed_) return kStateWaiting;
    return kStateIdle;
}

void ExposureEngine::add_job(const Job& job) {
    if (job.settings.speed == LUNVEX_SPEED_FAST) {
        if (!stream_) {  // already streaming: nothing changes
            stream_ = job;
            ++stream_generation_;
        }
    } else {
        queue_.push_back(job);
    }
}

ExposureEngine::Job* ExposureEngine::current_job() {
    if (stream_) return &*stream_;
    if (!queue_.empty()) return &queue_.front();
    return nullptr;
}

ExposureEngine::Send ExposureEngine::take_due(Job& job, bool streaming) {
    // An exposure cannot begin before the previous frame has left the camera.
    const Clock::time_point start = std::max(job.start, free_at_);
    const auto now = Clock::now();
    const auto since_start = std::chrono::duration_cast<microseconds>(now - start).count();
    const Send send{start, job.settings, stream_generation_,
                    clock_.now_us() - static_cast<uint64_t>(since_start), streaming};
    if (streaming) {
        stream_->start = start;
    } else {
        queue_.pop_front();
    }
    sending_ = true;
    return send;
}

void ExposureEngine::sent(const Send& send) {
    sending_ = false;
    free_at_ = Clock::now();
    // Fast mode: the next exposure runs while this frame is read out, so the next frame is due
    // one period later, or as soon as the link has carried this one when that takes longer.
    if (send.streaming && stream_ && send.generation == stream_generation_) {
        stream_->start = std::max(send.start + readout_time(send.settings),
                                  free_at_ - readout_time(send.settings));
    }
    changed_.notify_all();
}

void ExposureEngine::run() {
    platform::name_current_thread("camsim-expose");
    platform::MutexLock lock(mutex_);
    while (running_) {
        const auto now = Clock::now();
        if (timed_ && now >= timed_->start) {
            const Job job = *timed_;
            timed_.reset();
            add_job(job);
            continue;
        }
        Job* job = current_job();
        std::optional<Clock::time_point> wake;
        if (job != nullptr) {
            const auto due = std::max(job->start, free_at_) + readout_time(job->settings);
            if (now >= due) {
                const Send send = take_due(*job, job == (stream_ ? &*stream_ : nullptr));
                lock.unlock();
                send_(send.timestamp, send.settings.exposure_ms);
                lock.lock();
                sent(send);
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

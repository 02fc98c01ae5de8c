/*
 * Runs submitted jobs on one thread: submit appends to the queue and wakes run, which takes the
 * front job and calls it without holding the lock.
 */
#include "camera_worker.hpp"

namespace lunvex::indi {

void CameraWorker::start() {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread(&CameraWorker::run, this);
}

void CameraWorker::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CameraWorker::submit(Job job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void CameraWorker::run() {
    std::unique_lock<std::mutex> guard(lock_);
    while (true) {
        changed_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
        // Queued jobs still run when stopping: a disconnect queues the stop of an exposure.
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Holding the lock during a job would make submit, and with it the caller's thread, wait
        // for the camera.
        guard.unlock();
        job();
        guard.lock();
    }
}

}  // namespace lunvex::indi

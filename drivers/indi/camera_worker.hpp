// The one thread that talks to the camera for the driver, so that INDI's event loop never
// waits on it: the library's calls block for a reply (up to seconds from a silent camera) and
// some pause by design (five seconds after a stop). Jobs run one at a time, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lunvex::indi {

class CameraWorker {
public:
    using Job = std::function<void()>;

    CameraWorker() = default;
    ~CameraWorker() { stop(); }
    CameraWorker(const CameraWorker&) = delete;
    CameraWorker& operator=(const CameraWorker&) = delete;

    void start();
    // Lets the running job finish, runs the jobs still queued, and joins.
    void stop();
    void submit(Job job);

private:
    void run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;   // guarded by lock_
    bool stopping_ = false;  // guarded by lock_
    std::thread thread_;
};

}  // namespace lunvex::indi

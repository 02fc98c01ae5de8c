#include "frame_waiter.hpp"

#include <chrono>

namespace lunvex::indi {

void FrameWaiter::start(lunvex_camera* camera, Handler handler) {
    if (thread_.joinable()) return;
    running_ = true;
    thread_ = std::thread(&FrameWaiter::run, this, camera, std::move(handler));
}

void FrameWaiter::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void FrameWaiter::run(lunvex_camera* camera, Handler handler) {
    while (running_) {
        lunvex_frame_info info{};
        const int32_t status = lunvex_camera_read_frame_ready_event(camera, &info);
        if (!running_) return;
        handler(status, info);
        // A wait that fails at once must not spin a processor.
        if (status != LUNVEX_OK && status != LUNVEX_ECANCELED && status != LUNVEX_ETIMEDOUT) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

}  // namespace lunvex::indi

#include "frame_waiter.hpp"

#include <chrono>

#include "frame_watch.hpp"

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

// A frame whose datagrams stop coming is given up at the end of its wait and handed on as
// broken, the way the capture tool counts it; its later news (completed after all, or broken
// when the next frame begins) is not handed on, so that it is no frame of a later exposure.
void FrameWaiter::run(lunvex_camera* camera, Handler handler) {
    tool::FrameWatch watch;
    watch.begin(camera);
    const auto stopping = [this] { return !running_.load(); };
    while (running_) {
        lunvex_frame_info info{};
        const int32_t status = lunvex_camera_read_frame_ready_event(camera, &info);
        if (!running_) return;
        switch (watch.judge(camera, status, info, false, stopping)) {
            case tool::WaitVerdict::Take:
                handler(LUNVEX_OK, info);
                break;
            case tool::WaitVerdict::Broken:
                handler(LUNVEX_ECANCELED, info);
                break;
            case tool::WaitVerdict::WaitAgain:
                // A time-out still counts against an exposure's deadline.
                if (status == LUNVEX_ETIMEDOUT) handler(status, info);
                break;
            default:
                handler(status, info);
                break;
        }
        // A wait that fails at once must not spin a processor.
        if (status != LUNVEX_OK && status != LUNVEX_ECANCELED && status != LUNVEX_ETIMEDOUT) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

}  // namespace lunvex::indi

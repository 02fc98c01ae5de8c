// Waits for frame announcements for as long as the camera is connected and hands each
// result, frame, broken frame or time-out, to a callback. The library's wait ends only with a frame
// or its own time-out, so stopping takes until the current wait ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "LunvexClient.h"

namespace lunvex::indi {

class FrameWaiter {
public:
    using Handler = std::function<void(int32_t status, lunvex_frame_info info)>;

    FrameWaiter() = default;
    ~FrameWaiter() { stop(); }
    FrameWaiter(const FrameWaiter&) = delete;
    FrameWaiter& operator=(const FrameWaiter&) = delete;

    void start(lunvex_camera* camera, Handler handler);
    void stop();

private:
    void run(lunvex_camera* camera, Handler handler);

    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace lunvex::indi

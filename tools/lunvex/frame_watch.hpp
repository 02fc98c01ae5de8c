// One connection's frame waits seen through the stream statistics and the ring slots, for the
// programs that wait for frames (the capture, the INDI driver): it gives a frame whose
// datagrams stopped coming up at the end of its wait, keeps that frame's later news (completed
// after all, or broken when the next frame begins) from passing for another frame, and counts
// the frames the library's statistics cannot: given up, and broken before they began.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "LunvexClientExtensions.h"
#include "frame_wait.hpp"

namespace lunvex::tool {

class FrameWatch {
public:
    static lunvex_stream_statistics look(lunvex_camera* camera);

    // Takes the statistics before the first wait. Each judgement compares with the one
    // before it, not with a look just before its wait: a frame that broke between two waits
    // (while the last frame was copied) is news for the next one.
    // A new connection starts from nothing: its statistics count from its connect.
    void begin(lunvex_camera* camera);
    // What the wait's outcome means. CheckStalled and BrokenUncounted never come back: a
    // stalled frame is given up and Broken, a frame of datagrams without its first is Broken;
    // a frame still moving is WaitAgain. `stopping` cuts the stall check short.
    WaitVerdict judge(lunvex_camera* camera, int32_t status, const lunvex_frame_info& info,
                      bool trigger, const std::function<bool()>& stopping);
    // Looks at the frame given up once more, before a final count.
    void settle_given_up(lunvex_camera* camera);

    // The library's counts since `since`, with the frames given up counted broken.
    uint64_t completed(const lunvex_stream_statistics& since,
                       const lunvex_stream_statistics& now) const;
    uint64_t broken(const lunvex_stream_statistics& since,
                    const lunvex_stream_statistics& now) const;

private:
    GivenUp settle_now(lunvex_camera* camera);

    lunvex_stream_statistics last_{};  // as the last judgement saw them
    SlotSequence given_up_;  // the frame given up at the end of its wait, until it settles
    SlotSequence late_;      // a frame given up that completed, until its announcement
    uint64_t late_timestamp_ = 0;
    // Read by other threads for progress lines.
    std::atomic<uint64_t> given_up_count_{0};
    std::atomic<uint64_t> given_up_completed_{0};
    std::atomic<uint64_t> given_up_broken_{0};
    std::atomic<uint64_t> broken_unbegun_{0};
};

}  // namespace lunvex::tool

// Decides what a frame announcement means for the exposure a client asked for. The library's
// frame wait cannot be cancelled, so one thread waits over and over for the whole connection;
// its announcements and time-outs reach the driver in order with the worker's news that an
// exposure is about to start, and only those after that news belong to the exposure.
#pragma once

#include <chrono>
#include <optional>

namespace lunvex::indi {

class ExposureTracker {
public:
    using Clock = std::chrono::steady_clock;

    enum class Verdict {
        Ignore,   // nothing the client is waiting for
        Deliver,  // the frame of the exposure: hand it over
        Fail,     // the exposure has failed
    };

    // The camera is about to start the exposure; without a deadline (an electrical trigger)
    // only a frame or a broken frame ends it.
    void expect(std::optional<Clock::time_point> deadline);
    // The client aborted, or the start failed.
    void cancel() { armed_ = false; }
    bool armed() const { return armed_; }

    Verdict on_frame();
    Verdict on_broken_frame();
    // A wait that ended without a frame. Waits began before the exposure with their own
    // budget, so a time-out fails the exposure only once its own deadline has passed.
    Verdict on_timeout(Clock::time_point now);

    // How long a frame may take beyond the exposure itself before it counts as lost: the
    // library's own 3 s allowance, plus room for a busy machine.
    static constexpr std::chrono::milliseconds kFrameAllowance{5000};

private:
    bool armed_ = false;
    std::optional<Clock::time_point> deadline_;
};

}  // namespace lunvex::indi

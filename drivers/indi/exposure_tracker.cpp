/*
 * Tracks one expected exposure: expect arms it, and the first frame, broken frame or overdue
 * time-out disarms it, so each exposure gets at most one Deliver or Fail.
 */
#include "exposure_tracker.hpp"

namespace lunvex::indi {

void ExposureTracker::expect(std::optional<Clock::time_point> deadline) {
    armed_ = true;
    deadline_ = deadline;
}

ExposureTracker::Verdict ExposureTracker::on_frame() {
    if (!armed_) return Verdict::Ignore;
    armed_ = false;
    return Verdict::Deliver;
}

ExposureTracker::Verdict ExposureTracker::on_broken_frame() {
    if (!armed_) return Verdict::Ignore;
    armed_ = false;
    return Verdict::Fail;
}

ExposureTracker::Verdict ExposureTracker::on_timeout(Clock::time_point now) {
    if (!armed_ || !deadline_ || now < *deadline_) return Verdict::Ignore;
    armed_ = false;
    return Verdict::Fail;
}

}  // namespace lunvex::indi

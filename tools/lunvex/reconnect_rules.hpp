// How a capture rides out a camera that went away: the pauses between its attempts to connect
// again, and what the time away cost in frames. Pure functions of times and counts, so that
// the figures the summary gives are tested with literal cases.
#pragma once

#include <cstdint>

namespace lunvex::tool {

// The pause before reconnect attempt `attempt` (0 the first): none for the first, then 1 s,
// doubling, at most 16 s, so that a camera back after a blip is found soon and a long outage
// costs few connects.
double backoff_s(unsigned attempt);

// The time a frame took before the camera went away: the mean interval between the frames
// taken (`events` of them, `first_to_last_s` apart), else `nominal_s` when fewer than two were
// taken.
double frame_interval_s(double first_to_last_s, uint64_t events, double nominal_s);

// Frames the capture would have had between the last frame taken before the camera went away
// and the first frame after it (`gap_s` apart) at `interval_s` a frame, less the frames broken in
// that time, which are counted broken already. Those two frames themselves are not missed.
uint64_t frames_missed(double gap_s, double interval_s, uint64_t broken_in_gap);

}  // namespace lunvex::tool

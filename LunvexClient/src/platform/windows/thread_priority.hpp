// The Windows thread priority for the layer's priority steps, a pure function for its test.
#pragma once

namespace lunvex::platform {

// `steps` as on Linux (negative raises), within the normal priority class: from
// THREAD_PRIORITY_LOWEST to THREAD_PRIORITY_HIGHEST. The levels above them (time-critical, the
// real-time class) would starve the system's own threads, so they are never asked for.
int thread_priority_for_steps(int steps);

}  // namespace lunvex::platform

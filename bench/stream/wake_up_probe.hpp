// The machine's own share of a wake-up: how late a thread pinned to a processor runs again
// after a timed sleep, with no socket, event or code of the library's involved. Beside the
// receivers' latency it tells what any waiter on that processor meets.
#pragma once

#include <vector>

namespace lunvex::bench {

// `count` sleeps of `sleep_us` on `processor` at `priority_steps` above normal; how much
// later than asked each one returned, in microseconds.
std::vector<double> wake_up_overshoot_us(int processor, int priority_steps, unsigned count,
                                         unsigned sleep_us);

}  // namespace lunvex::bench

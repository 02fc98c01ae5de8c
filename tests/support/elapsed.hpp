// Milliseconds on the steady clock since a start, for tests that bound a wait.
#pragma once

#include <chrono>

namespace lunvex::test {

using SteadyClock = std::chrono::steady_clock;

inline long elapsed_ms(SteadyClock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

}  // namespace lunvex::test

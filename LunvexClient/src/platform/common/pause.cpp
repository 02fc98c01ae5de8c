/*
 * Blocks the calling thread for at least the time given.
 */
#include <chrono>
#include <thread>

#include "clock.hpp"

namespace lunvex::platform {

void pause_ms(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace lunvex::platform

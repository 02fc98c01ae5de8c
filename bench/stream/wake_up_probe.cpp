/*
 * Times repeated sleeps on a short-lived thread that takes the pinning and priority itself,
 * leaving the caller's scheduling alone, and joins it before handing back the overshoots.
 */
#include "wake_up_probe.hpp"

#include <chrono>
#include <thread>

#include "platform/thread.hpp"

namespace lunvex::bench {

std::vector<double> wake_up_overshoot_us(int processor, int priority_steps, unsigned count,
                                         unsigned sleep_us) {
    std::vector<double> late;
    late.reserve(count);
    std::thread probe([&] {
        platform::pin_current_thread(processor);
        platform::set_current_thread_priority_steps(priority_steps);
        const auto asked = std::chrono::microseconds(sleep_us);
        for (unsigned k = 0; k < count; ++k) {
            const auto from = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(asked);
            const auto slept = std::chrono::steady_clock::now() - from;
            // Asked 1000 us and slept 1055.3 us gives 55.3; the double keeps fractions of a
            // microsecond.
            late.push_back(std::chrono::duration<double, std::micro>(slept - asked).count());
        }
    });
    probe.join();
    return late;
}

}  // namespace lunvex::bench

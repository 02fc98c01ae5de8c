#include "pacer.hpp"

#include <ctime>

namespace lunvex::sim {
namespace {
constexpr int64_t kSpinNs = 50'000;          // the last stretch of a wait is spun
constexpr double kBurstCreditNs = 20'000.0;  // idle time that may be caught up at once

timespec to_timespec(int64_t ns) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return t;
}
}  // namespace

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Pacer::Pacer(double gigabits_per_second)
    : ns_per_byte_(gigabits_per_second > 0.0 ? 8.0 / gigabits_per_second : 0.0) {}

void Pacer::begin() {
    const auto now = static_cast<double>(monotonic_ns());
    if (next_ns_ < now - kBurstCreditNs) next_ns_ = now - kBurstCreditNs;
}

bool Pacer::acquire(size_t wire_bytes, const std::atomic<bool>& abort) {
    if (!paced()) return !abort.load(std::memory_order_relaxed);
    const auto due = static_cast<int64_t>(next_ns_);
    for (;;) {
        if (abort.load(std::memory_order_relaxed)) return false;
        const int64_t now = monotonic_ns();
        const int64_t left = due - now;
        if (left <= 0) break;
        if (left > kSpinNs) {
            const timespec wake = to_timespec(due - kSpinNs);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        }
    }
    next_ns_ += static_cast<double>(wire_bytes) * ns_per_byte_;
    return true;
}

}  // namespace lunvex::sim

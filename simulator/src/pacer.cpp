#include "pacer.hpp"

namespace lunvex::sim {
namespace {
constexpr int64_t kSpinNs = 50'000;          // the last stretch of a wait is spun
constexpr double kBurstCreditNs = 20'000.0;  // idle time that may be caught up at once
}  // namespace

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
        if (left > kSpinNs) sleep_until_ns(due - kSpinNs);
    }
    next_ns_ += static_cast<double>(wire_bytes) * ns_per_byte_;
    return true;
}

}  // namespace lunvex::sim

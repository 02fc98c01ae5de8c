// Holds a sender to a link rate: a token bucket on the monotonic clock kept as a virtual clock,
// the time at which the link is free again. Waits far ahead sleep; the last stretch spins,
// since a sleep wakes tens of microseconds late and a frame is sent in bursts of that size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace lunvex::sim {

// Bytes a datagram occupies on an Ethernet link beyond its UDP payload: UDP and IPv4 headers,
// Ethernet header and check sequence, preamble and inter-frame gap.
constexpr size_t kWireOverhead = 8 + 20 + 14 + 4 + 8 + 12;

// A monotonic clock and a sleep until a time of it (each system's own: monotonic_clock.cpp).
int64_t monotonic_ns();
void sleep_until_ns(int64_t due_ns);

class Pacer {
public:
    explicit Pacer(double gigabits_per_second);
    bool paced() const { return ns_per_byte_ > 0.0; }
    // Starts a burst of sending: time spent idle earns no credit beyond a short burst.
    void begin();
    // Waits until `wire_bytes` may go out and books them. False when `abort` was raised.
    bool acquire(size_t wire_bytes, const std::atomic<bool>& abort);

private:
    double ns_per_byte_;
    double next_ns_ = 0.0;  // when the link is free again
};

}  // namespace lunvex::sim

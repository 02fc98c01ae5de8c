// Refused sends, counted where they happen and read by the operator's thread: atomics, so
// that the pixel sender never waits on a reader while it streams.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "lunvex_sim/camera_simulator.hpp"

namespace lunvex::sim {

class SendFailureLog {
public:
    void note(int error, size_t bytes, uint64_t datagrams = 1) {
        last_error_.store(error, std::memory_order_relaxed);
        last_bytes_.store(bytes, std::memory_order_relaxed);
        count_.fetch_add(datagrams, std::memory_order_release);
    }
    // The error and size may belong to a refusal just after the count: an operator's view.
    SendFailures read() const {
        SendFailures failures;
        failures.count = count_.load(std::memory_order_acquire);
        failures.last_error = last_error_.load(std::memory_order_relaxed);
        failures.last_bytes = last_bytes_.load(std::memory_order_relaxed);
        return failures;
    }

private:
    std::atomic<uint64_t> count_{0};
    std::atomic<int> last_error_{0};
    std::atomic<size_t> last_bytes_{0};
};

}  // namespace lunvex::sim

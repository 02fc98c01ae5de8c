// The slot and timestamp of the newest complete frame, published by the receiver and read by
// waiters as one pair. A sequence count makes the pair indivisible without a lock, so the
// receiver never waits for a reader: it is odd while a store is under way, and a reader retries
// until it sees the same even count before and after its two loads.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace lunvex {

class FramePublication {
public:
    // Only the receiver (or the set-up before it starts) stores.
    void store(int32_t slot, uint64_t timestamp) {
        const uint32_t sequence = sequence_.load();
        sequence_.store(sequence + 1);
        slot_.store(slot);
        timestamp_.store(timestamp);
        sequence_.store(sequence + 2);
    }
    void reset() { store(-1, 0); }

    void load(int32_t& slot, uint64_t& timestamp) const {
        for (;;) {
            const uint32_t before = sequence_.load();
            if ((before & 1) == 0) {
                slot = slot_.load();
                timestamp = timestamp_.load();
                if (sequence_.load() == before) return;
            }
            std::this_thread::yield();
        }
    }

private:
    // Sequentially consistent throughout: a store happens once per frame, so the stronger
    // ordering costs nothing measurable and keeps the argument simple.
    std::atomic<uint32_t> sequence_{0};
    std::atomic<int32_t> slot_{-1};
    std::atomic<uint64_t> timestamp_{0};
};

}  // namespace lunvex

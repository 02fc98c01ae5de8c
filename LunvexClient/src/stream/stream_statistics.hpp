// What the receiver counts of its stream and what each ring slot holds, written by the receiver
// alone and read by any thread. The receiver is the only writer, so a counter grows by a
// relaxed load and store (no locked instruction on its path) and a reader sees each counter
// go forward only.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "LunvexClientExtensions.h"
#include "protocol/pixel_format.hpp"

namespace lunvex {

class StreamCounter {
public:
    void add(uint64_t n) { value_.store(value_.load(std::memory_order_relaxed) + n, relaxed); }
    void set(uint64_t n) { value_.store(n, relaxed); }
    uint64_t get() const { return value_.load(relaxed); }

private:
    static constexpr std::memory_order relaxed = std::memory_order_relaxed;
    std::atomic<uint64_t> value_{0};
};

struct StreamStatistics {
    StreamCounter frames_completed;
    StreamCounter frames_broken;
    StreamCounter datagrams_received;
    StreamCounter datagrams_missing;
    StreamCounter datagrams_foreign;
    StreamCounter last_frame_timestamp;

    void read(lunvex_stream_statistics& out) const {
        out.frames_completed = frames_completed.get();
        out.frames_broken = frames_broken.get();
        out.datagrams_received = datagrams_received.get();
        out.datagrams_missing = datagrams_missing.get();
        out.datagrams_foreign = datagrams_foreign.get();
        // The channel fills these two from its socket: the kernel counts the drops.
        out.datagrams_dropped = 0;
        out.receive_buffer_bytes = 0;
        out.last_frame_timestamp = last_frame_timestamp.get();
    }
};

// A slot's sequence count, odd while the receiver writes into it, guards its timestamp and
// completeness the way FramePublication guards the newest frame. The stores are sequentially
// consistent and happen twice per frame: the odd count is visible before any pixel of the new
// frame lands, so a reader that sees the same count after its copy (behind an acquire fence)
// copied no pixel of a later frame.
class SlotState {
public:
    void begin() {
        sequence_.store(sequence_.load() + 1);
        complete_.store(false);
    }
    void end(bool complete, uint64_t timestamp) {
        timestamp_.store(timestamp);
        complete_.store(complete);
        sequence_.store(sequence_.load() + 1);
    }

    void read(lunvex_slot_state& out) const {
        for (;;) {
            const uint64_t before = sequence_.load();
            if ((before & 1) != 0) {
                // Being written: the state is that, whatever the other fields say.
                out = {before, 0, 0};
                return;
            }
            const uint64_t timestamp = timestamp_.load();
            const bool complete = complete_.load();
            if (sequence_.load() == before) {
                out = {before, complete ? timestamp : 0, static_cast<uint8_t>(complete)};
                return;
            }
            std::this_thread::yield();
        }
    }

private:
    std::atomic<uint64_t> sequence_{0};
    std::atomic<uint64_t> timestamp_{0};
    std::atomic<bool> complete_{false};
};

struct SlotStates {
    SlotState slots[protocol::kRingSlots];
};

}  // namespace lunvex

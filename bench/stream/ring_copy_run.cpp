/*
 * Times one thread copying a rendered frame into the slots of a frame ring in turn. The frame is
 * obtained before the thread starts and the ring is populated before the clocks are read, so
 * neither rendering nor page faults on the ring count towards the copying.
 */
#include "ring_copy_run.hpp"

#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "bench_probe.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "platform/thread.hpp"
#include "protocol/pixel_format.hpp"
#include "stream/frame_ring.hpp"

namespace lunvex::bench {

namespace {

// One frame of the simulator's, rendered once: what is copied matters little, that it is a
// frame's worth of bytes already in memory does.
const uint8_t* source_frame() {
    // Initialised on the first call only; later repetitions reuse the same bytes, and the returned
    // pointer stays valid because the vector is never changed.
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> bytes(protocol::kFrameBytes);
        sim::render_frame(sim::FrameStamp{}, bytes.data());
        return bytes;
    }();
    return frame.data();
}

}  // namespace

Rep ring_copy_rep(unsigned frames) {
    Rep rep;
    const uint8_t* frame = source_frame();
    std::thread copier([&] {
        platform::pin_current_thread(kReceiverProcessor);
        platform::set_current_thread_priority_steps(-2);
        FrameRing ring;
        // Leaves the Rep without figures when the ring cannot be allocated.
        if (ring.allocate() != 0) return;
        ring.make_resident();
        const auto tid = static_cast<pid_t>(gettid());
        const uint64_t cpu = thread_cpu_ns(tid);
        const auto start = Clock::now();
        for (unsigned k = 0; k < frames; ++k) {
            // The remainder wraps the index back to slot 0 after the last slot, so frames may
            // exceed the number of slots.
            std::memcpy(ring.slot(static_cast<int>(k % protocol::kRingSlots)), frame,
                        protocol::kFrameBytes);
        }
        const double seconds = seconds_since(start);
        rep.frames_per_second = frames / seconds;
        rep.cpu_ms_per_frame = static_cast<double>(thread_cpu_ns(tid) - cpu) / 1e6 / frames;
    });
    copier.join();
    return rep;
}

}  // namespace lunvex::bench

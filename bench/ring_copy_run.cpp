/*
 * Times one thread copying a ready-made frame into the slots of a frame ring, one slot after
 * another. The thread pins itself, sets its priority and populates the ring before it reads the
 * clocks, so none of that set-up is counted.
 */
#include "ring_copy_run.hpp"

#include <unistd.h>

#include <cstring>
#include <thread>

#include "bench_probe.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "platform/thread.hpp"
#include "protocol/pixel_format.hpp"
#include "stream/frame_ring.hpp"

namespace lunvex::bench {

Rep ring_copy_rep(unsigned frames) {
    Rep rep;
    const uint8_t* frame = sim::sky_base_image();
    std::thread copier([&] {
        platform::pin_current_thread(kReceiverProcessor);
        platform::set_current_thread_priority_steps(-2);
        FrameRing ring;
        // The Rep then goes back to the caller without figures.
        if (ring.allocate() != 0) return;
        ring.make_resident();
        const auto tid = static_cast<pid_t>(gettid());
        const uint64_t cpu = thread_cpu_ns(tid);
        const auto start = Clock::now();
        for (unsigned k = 0; k < frames; ++k) {
            std::memcpy(ring.slot(static_cast<int>(k % protocol::kRingSlots)), frame,
                        protocol::kFrameBytes);
        }
        const double seconds = seconds_since(start);
        rep.frames_per_second = frames / seconds;
        rep.cpu_ms_per_frame = static_cast<double>(thread_cpu_ns(tid) - cpu) / 1e6 / frames;
    });
    // The thread writes into rep by reference, so it must have ended before rep is returned.
    copier.join();
    return rep;
}

}  // namespace lunvex::bench

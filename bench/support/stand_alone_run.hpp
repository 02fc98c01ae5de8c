// Repetitions with a stand-alone receiver against the simulator's sender, driven from the
// calling thread: live (the receiver takes the stream as it comes) or draining (the receiver
// is held while the sender fills its socket buffer, then released).
#pragma once

#include <memory>
#include <vector>

#include "library_run.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "stand_alone_receiver.hpp"
#include "test_net.hpp"

namespace lunvex::bench {

// A started simulator on the block's camera address, or null.
std::unique_ptr<sim::CameraSimulator> start_simulator(const test::NetBlock& net, double gbps);

// Live: one receiver for all repetitions, after a warm-up frame. Draining, or `fresh`: a new
// receiver for each repetition, so that each one meets a ring not written yet.
std::vector<Rep> stand_alone_reps(const test::NetBlock& net, sim::CameraSimulator& camera,
                                  ReceiverSetup setup, bool drain, bool fresh, unsigned frames,
                                  unsigned reps);

// From a frame's last datagram leaving the sender to the receiver's completing it, and to the
// return of a waiter's wait for its event, in microseconds, over `frames` frames sent one at a
// time to a fresh receiver (`setup` with a waiter) after a warm-up frame.
struct LatencySamples {
    std::vector<double> complete_us, returned_us;
};
LatencySamples stand_alone_latency(const test::NetBlock& net, sim::CameraSimulator& camera,
                                   ReceiverSetup setup, unsigned frames);

}  // namespace lunvex::bench

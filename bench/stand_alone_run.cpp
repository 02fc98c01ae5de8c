/*
 * Runs stand-alone receivers against the camera simulator and turns each run into a Rep.
 * stand_alone_reps decides when a receiver is built anew or warmed up, and stand_alone_rep
 * measures one run as the difference between counter readings before and after it. With a held
 * receiver the frames are sent first and timing starts at the release, so the rate is that of
 * emptying the socket's backlog.
 */
#include "stand_alone_run.hpp"

#include <algorithm>
#include <thread>

#include "protocol/pixel_format.hpp"

namespace lunvex::bench {
namespace {

constexpr auto kQuiet = std::chrono::milliseconds(300);  // what has not come by then was lost

// `frames` frames sent, then the receiver (released now if held) given until its socket is
// drained. The time runs to the receiver's last datagram.
Rep stand_alone_rep(sim::CameraSimulator& camera, StandAloneReceiver& receiver, unsigned frames,
                    bool held) {
    // The receiver's counters run on over its whole life and it may serve several repetitions, so
    // each run subtracts its own starting values.
    const uint64_t datagrams = receiver.datagrams();
    const uint64_t complete = receiver.frames();
    const uint64_t cpu = thread_cpu_ns(receiver.tid());
    auto start = Clock::now();
    for (unsigned k = 0; k < frames; ++k) camera.send_frame();
    if (held) {
        start = Clock::now();
        receiver.release();
    }
    const uint64_t expected = uint64_t{frames} * protocol::kDatagramsPerFrame;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Ends at the full count, at the 30 s limit or after 300 ms of silence. The silence counts
    // from start at the earliest, because the last receipt may still belong to an earlier run.
    while (receiver.datagrams() - datagrams < expected && Clock::now() < deadline &&
           Clock::now() - std::max(start, receiver.last_receipt()) < kQuiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Without a new datagram the difference can be zero or negative; the floor keeps the division
    // below finite.
    const double seconds =
        std::max(1e-6, std::chrono::duration<double>(receiver.last_receipt() - start).count());
    const uint64_t received = receiver.datagrams() - datagrams;
    const double cpu_ms = static_cast<double>(thread_cpu_ns(receiver.tid()) - cpu) / 1e6;
    return {static_cast<double>(receiver.frames() - complete) / seconds,
            received < expected ? expected - received : 0, cpu_ms / frames};
}

}  // namespace

std::unique_ptr<sim::CameraSimulator> start_simulator(const test::NetBlock& net, double gbps) {
    sim::SimulatorConfig config;
    config.camera_ip = net.camera();
    config.host_ip = net.host();
    config.link_gbps = gbps;
    auto camera = std::make_unique<sim::CameraSimulator>(config);
    if (camera->start() != 0) return nullptr;
    pin_renderers();
    return camera;
}

std::vector<Rep> stand_alone_reps(const test::NetBlock& net, sim::CameraSimulator& camera,
                                  ReceiverSetup setup, bool drain, bool fresh, unsigned frames,
                                  unsigned reps) {
    std::vector<Rep> result;
    std::unique_ptr<StandAloneReceiver> receiver;
    for (unsigned r = 0; r < reps; ++r) {
        if (drain || fresh || !receiver) {
            // The old receiver must give up its port before the new one binds the same address.
            receiver.reset();
            receiver = std::make_unique<StandAloneReceiver>(net.host(), net.camera(), setup, drain);
            // The result then holds fewer than reps entries.
            if (!receiver->ready()) break;
            if (!drain && !fresh) stand_alone_rep(camera, *receiver, 1, false);  // warm-up
        }
        result.push_back(stand_alone_rep(camera, *receiver, frames, drain));
    }
    return result;
}

}  // namespace lunvex::bench

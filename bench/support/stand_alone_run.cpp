/*
 * Drives the simulator's sender and a stand-alone receiver from one thread and works out
 * throughput, loss, processor time and latency. The receiver's counters run for its whole life, so
 * a repetition reads them before and after and works with the differences. Latency pairs send
 * times with log entries by position, which holds only when no entry is missing. A receiver that
 * does not become ready ends the work early, with fewer repetitions or no samples.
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
    const uint64_t datagrams = receiver.datagrams();
    const uint64_t complete = receiver.frames();
    const uint64_t cpu = thread_cpu_ns(receiver.tid());
    auto start = Clock::now();
    for (unsigned k = 0; k < frames; ++k) camera.send_frame();
    if (held) {
        // A held receiver is timed from its release, so the time spent filling the socket buffer
        // does not count.
        start = Clock::now();
        receiver.release();
    }
    const uint64_t expected = uint64_t{frames} * protocol::kDatagramsPerFrame;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Ends when all datagrams are counted, after 30 seconds, or after 300 ms of silence. The
    // silence is measured from the later of start and last receipt, because the last receipt may
    // belong to an earlier repetition.
    while (receiver.datagrams() - datagrams < expected && Clock::now() < deadline &&
           Clock::now() - std::max(start, receiver.last_receipt()) < kQuiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // If nothing arrived, the last receipt lies before the start and the difference is negative.
    // The floor keeps the divisor positive.
    const double seconds =
        std::max(1e-6, std::chrono::duration<double>(receiver.last_receipt() - start).count());
    const uint64_t received = receiver.datagrams() - datagrams;
    const double cpu_ms = static_cast<double>(thread_cpu_ns(receiver.tid()) - cpu) / 1e6;
    // The comparison guards the unsigned subtraction: 990 of 1000 gives 10 lost, while 1001 gives
    // 0 rather than a huge number.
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
            // The old receiver goes first, since it still holds the port that the new one binds.
            receiver.reset();
            receiver = std::make_unique<StandAloneReceiver>(net.host(), net.camera(), setup, drain);
            if (!receiver->ready()) break;
            // The warm-up's result is dropped; later repetitions reuse this receiver and do not
            // come back here.
            if (!drain && !fresh) stand_alone_rep(camera, *receiver, 1, false);  // warm-up
        }
        result.push_back(stand_alone_rep(camera, *receiver, frames, drain));
    }
    return result;
}

LatencySamples stand_alone_latency(const test::NetBlock& net, sim::CameraSimulator& camera,
                                   ReceiverSetup setup, unsigned frames) {
    LatencySamples samples;
    setup.waiter = true;
    StandAloneReceiver receiver(net.host(), net.camera(), setup, false);
    if (!receiver.ready()) return samples;
    stand_alone_rep(camera, receiver, 1, false);  // warm-up
    // The warm-up frame's datagrams are all in before its completion and its wait's return are
    // recorded: both must be counted before the pairing starts.
    FrameTimes before = receiver.frame_times();
    for (const auto until = Clock::now() + kQuiet;
         (before.complete.empty() || before.returned.empty()) && Clock::now() < until;
         before = receiver.frame_times()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<int64_t> sent;
    for (unsigned k = 0; k < frames; ++k) {
        // A frame the sender did not deliver adds no send time, so it is not waited for either.
        if (const auto frame = camera.send_frame())
            sent.push_back(frame->sent_at.time_since_epoch().count());
    }
    const auto deadline = Clock::now() + kQuiet;
    FrameTimes after = receiver.frame_times();
    while (after.returned.size() < before.returned.size() + sent.size() &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        after = receiver.frame_times();
    }
    // A frame lost or a signal collapsed would shift every pairing after it: no samples then.
    if (after.complete.size() != before.complete.size() + sent.size() ||
        after.returned.size() != before.returned.size() + sent.size()) {
        return samples;
    }
    // With one warm-up entry in each log, send time 0 pairs with entry 1, and so on. The counts
    // are in nanoseconds, hence the division by 1000.
    for (size_t k = 0; k < sent.size(); ++k) {
        samples.complete_us.push_back(
            static_cast<double>(after.complete[before.complete.size() + k] - sent[k]) / 1e3);
        samples.returned_us.push_back(
            static_cast<double>(after.returned[before.returned.size() + k] - sent[k]) / 1e3);
    }
    return samples;
}

}  // namespace lunvex::bench

/*
 * Measures the camera library through its C interface against a simulator running in the same
 * process. run_library() starts the simulator, creates the handle, and destroys it before the
 * simulator stops. In between, run_connected() connects, starts the exposure and runs the warm-up
 * and the repetitions through measure_rep(). Each frame wait there yields a slot, which RingWalker
 * follows and checks, and an announcement, which collect_latency() matches with the simulator's
 * send times at the end. One LibraryResult and one walker carry counts and frame sequence across
 * all repetitions.
 */
#include "library_run.hpp"

#include <map>
#include <optional>

#include "LunvexClient.h"
#include "bench_probe.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "protocol/pixel_format.hpp"
#include "stand_alone_run.hpp"

namespace lunvex::bench {
namespace {

// Ends a repetition whose waits keep returning without enough good frames; it is looked at between
// waits, not during one.
constexpr auto kRepDeadline = std::chrono::seconds(60);

// One successful frame wait, with the times just before and after it. The timestamp is the key
// that joins it to the simulator's record of sent frames.
struct Announcement {
    uint64_t timestamp = 0;
    Clock::time_point waited_from, returned;
};

// Follows the ring from the slot announced last to the one announced now: announcements that
// came while nobody waited collapse, so the frames in between are read from their slots too.
class RingWalker {
public:
    RingWalker(lunvex_camera* handle, unsigned full_check_every, bool check_whole)
        : handle_(handle), full_check_every_(full_check_every), check_whole_(check_whole) {}

    // With slot 0 checked last and slot 2 announced, slots 1 and 2 are checked now. The same slot
    // announced again checks nothing, and the step limit ends the walk after one round of the
    // ring.
    void take(int32_t slot, LibraryResult& result) {
        for (int step = 0; step < protocol::kRingSlots && last_slot_ != slot; ++step) {
            last_slot_ = (last_slot_ + 1) % protocol::kRingSlots;
            check(last_slot_, result);
        }
    }

private:
    void check(int32_t slot, LibraryResult& result) {
        const lunvex_frame_info info{slot, 0};
        uint16_t* data = nullptr;
        size_t size = 0;
        if (lunvex_camera_get_frame_data(handle_, &info, &data, &size) != 0) {
            ++result.wrong;
            return;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        const std::optional<uint64_t> number = sim::stamped_frame_number(bytes);
        const bool in_order = number && (!started_ || *number == next_number_);
        if (number) {
            // The expectation follows the stamp even when it was wrong: with 7 expected and 9
            // found, one frame counts as wrong and 10 is expected next, so a gap does not spoil
            // all the frames behind it.
            next_number_ = *number + 1;
            started_ = true;
        }
        if (!in_order) {
            ++result.wrong;
            return;
        }
        // The first ring round after connect meets every slot fresh: checked whole.
        if (check_whole_ && (result.frames_complete <= protocol::kRingSlots ||
                             result.frames_complete % full_check_every_ == 0)) {
            ++result.fully_checked;
            // A mismatch leaves frames_complete as it was, so the next frame in order meets the
            // same condition and is compared whole too.
            if (!sim::frame_matches(*number, bytes)) {
                ++result.wrong;
                return;
            }
        }
        ++result.frames_complete;
    }

    lunvex_camera* handle_;
    unsigned full_check_every_;
    bool check_whole_;
    // Before the first slot: the first walk begins at slot 0, whichever slot is announced.
    int32_t last_slot_ = -1;
    bool started_ = false;  // the first frame sets the sequence
    uint64_t next_number_ = 0;
};

// One repetition: waits until `frames` more frames are complete.
bool measure_rep(lunvex_camera* handle, pid_t pixel_thread, const std::string& host,
                 unsigned frames, RingWalker& walker, std::vector<Announcement>& announcements,
                 LibraryResult& result) {
    // These totals run on from earlier repetitions, so each is noted here and subtracted at the
    // end.
    const uint64_t drops = socket_drops(host);
    const uint64_t cpu = thread_cpu_ns(pixel_thread);
    const unsigned complete = result.frames_complete;
    const auto start = Clock::now();
    while (result.frames_complete < complete + frames && Clock::now() < start + kRepDeadline) {
        lunvex_frame_info info{-1, 0};
        const auto from = Clock::now();
        const int32_t status = lunvex_camera_read_frame_ready_event(handle, &info);
        const auto back = Clock::now();
        // The wait reported a broken frame: there is no slot to follow and no latency to take, so
        // the loop just waits again.
        if (status == LUNVEX_ECANCELED) {
            ++result.broken;
            continue;
        }
        if (status != 0) {
            result.failure = "frame wait returned " + std::to_string(status);
            return false;
        }
        announcements.push_back({info.timestamp, from, back});
        walker.take(info.slot, result);
    }
    const double seconds = seconds_since(start);
    // One announcement can complete several frames, so this may exceed `frames`; the figures
    // divide by the real count.
    const unsigned done = result.frames_complete - complete;
    const double cpu_ms = static_cast<double>(thread_cpu_ns(pixel_thread) - cpu) / 1e6;
    // 16 frames in 2 s with 40 ms of CPU time give 8 frames per second and 2.5 ms per frame. A
    // repetition without any complete frame is still recorded, with 0 for its CPU time, and the
    // false returned ends the run.
    result.reps.push_back({done / seconds, socket_drops(host) - drops, done ? cpu_ms / done : 0});
    return done > 0;
}

// Only frames whose last datagram left while the application was already waiting tell how
// soon the wait returns.
void collect_latency(const sim::CameraSimulator& camera,
                     const std::vector<Announcement>& announcements, LibraryResult& result) {
    std::map<uint64_t, Clock::time_point> sent_at;
    for (const sim::SentFrame& frame : camera.sent_frames())
        sent_at[frame.timestamp] = frame.sent_at;
    for (const Announcement& a : announcements) {
        const auto found = sent_at.find(a.timestamp);
        // A frame sent at 100 us to a wait that began at 90 and returned at 130 counts as 30 us;
        // had the wait begun at 110, it would be left out.
        if (found == sent_at.end() || found->second < a.waited_from) continue;
        result.latency_us.push_back(
            std::chrono::duration<double, std::micro>(a.returned - found->second).count());
    }
}

void run_connected(lunvex_camera* handle, sim::CameraSimulator& camera, const test::NetBlock& net,
                   const LibraryOptions& options, LibraryResult& result) {
    const int32_t status = lunvex_camera_connect(handle, net.camera().c_str(), net.host().c_str());
    // Looked up after connecting. A missing thread fails the run even when the status is 0, since
    // the CPU figures need its id.
    const auto pixel_thread = find_thread("lunvex-pixels");
    if (status != 0 || !pixel_thread) {
        result.failure = "connect returned " + std::to_string(status);
        return;
    }
    if (lunvex_camera_set_exposure(handle, 2, 0.001, 0.0) != 0 ||
        lunvex_camera_start_exposure(handle) != 0) {
        result.failure = "fast mode refused";
        return;
    }
    if (const auto sender = find_thread("camsim-expose")) pin_thread(*sender, kSenderProcessor);
    // Taken before the warm-up, so frames_sent covers the warm-up just as frames_complete does.
    const size_t sent_before = camera.sent_frames().size();
    RingWalker walker(handle, options.full_check_every, options.check_whole);
    std::vector<Announcement> announcements;
    if (options.warm_up_frames > 0) {
        if (!measure_rep(handle, *pixel_thread, net.host(), options.warm_up_frames, walker,
                         announcements, result)) {
            return;
        }
        // Only the warm-up's Rep goes; the walker keeps its place in the sequence for the first
        // measured repetition.
        result.reps.pop_back();
    }
    for (unsigned rep = 0; rep < options.reps; ++rep) {
        if (!measure_rep(handle, *pixel_thread, net.host(), options.frames_per_rep, walker,
                         announcements, result)) {
            // Leaves the loop but not the function, so the frames sent and the latencies gathered
            // so far still reach the result.
            break;
        }
    }
    result.frames_sent = static_cast<unsigned>(camera.sent_frames().size() - sent_before);
    collect_latency(camera, announcements, result);
}

}  // namespace

LibraryResult run_library(const test::NetBlock& net, const LibraryOptions& options) {
    LibraryResult result;
    const auto camera = start_simulator(net, options.link_gbps);
    if (!camera) {
        result.failure = "the simulator cannot start on " + net.camera();
        return result;
    }
    lunvex_camera* handle = lunvex_camera_create();
    run_connected(handle, *camera, net, options, result);
    // Reached however run_connected() ended, as its early returns only set the failure text.
    lunvex_camera_destroy(handle);
    camera->stop();
    return result;
}

}  // namespace lunvex::bench

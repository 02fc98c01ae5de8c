#include "frame_watch.hpp"

#include <chrono>
#include <thread>

namespace lunvex::tool {
namespace {

// The ring slot the receiver is writing a frame into, if any: only one is at a time.
bool frame_in_ring(lunvex_camera* camera, SlotSequence& found) {
    for (int32_t slot = 0; slot < LUNVEX_FRAME_SLOTS; ++slot) {
        lunvex_slot_state state{};
        if (lunvex_camera_get_slot_state(camera, slot, &state) == 0 &&
            being_written(state.sequence)) {
            found = {slot, state.sequence};
            return true;
        }
    }
    return false;
}

// A frame half in the ring at the end of its wait has stalled when no datagram at all comes
// for the receiver's own receive time-out: on a working link a frame's datagrams follow each
// other within microseconds.
bool stalled(lunvex_camera* camera, const SlotSequence& frame,
             const std::function<bool()>& stopping) {
    constexpr auto kQuiet = std::chrono::milliseconds(500);
    constexpr auto kStep = std::chrono::milliseconds(50);
    const lunvex_stream_statistics before = FrameWatch::look(camera);
    for (auto waited = std::chrono::milliseconds(0); waited < kQuiet && !stopping();
         waited += kStep) {
        std::this_thread::sleep_for(kStep);
    }
    const lunvex_stream_statistics after = FrameWatch::look(camera);
    lunvex_slot_state state{};
    return after.datagrams_received == before.datagrams_received &&
           lunvex_camera_get_slot_state(camera, frame.slot, &state) == 0 &&
           state.sequence == frame.sequence;
}

}  // namespace

lunvex_stream_statistics FrameWatch::look(lunvex_camera* camera) {
    lunvex_stream_statistics now{};
    if (lunvex_camera_get_stream_statistics(camera, &now) != 0) now = {};
    return now;
}

void FrameWatch::begin(lunvex_camera* camera) {
    last_ = look(camera);
    given_up_ = {};
    late_ = {};
    late_timestamp_ = 0;
    given_up_count_.store(0);
    given_up_completed_.store(0);
    given_up_broken_.store(0);
    broken_unbegun_.store(0);
}

// Once the receiver has ended the frame given up, its slot says how.
GivenUp FrameWatch::settle_now(lunvex_camera* camera) {
    if (given_up_.slot < 0) return GivenUp::None;
    lunvex_slot_state state{};
    if (lunvex_camera_get_slot_state(camera, given_up_.slot, &state) != 0) return GivenUp::Open;
    const GivenUp outcome = settle(given_up_, state.sequence, state.complete != 0);
    if (outcome == GivenUp::Completed) {
        given_up_completed_.fetch_add(1);
        late_ = given_up_;
        late_timestamp_ = state.timestamp;
    }
    if (outcome == GivenUp::Broken) given_up_broken_.fetch_add(1);
    if (outcome != GivenUp::Open) given_up_ = {};
    return outcome;
}

void FrameWatch::settle_given_up(lunvex_camera* camera) {
    settle_now(camera);
}

WaitVerdict FrameWatch::judge(lunvex_camera* camera, int32_t status, const lunvex_frame_info& info,
                              bool trigger, const std::function<bool()>& stopping) {
    WaitFacts facts;
    facts.status = status;
    // The slot first: the receiver counts a broken frame before it ends the slot, so a frame
    // seen ended here is in the counts read next.
    facts.given_up = settle_now(camera);
    const lunvex_stream_statistics now = look(camera);
    const lunvex_stream_statistics before = last_;
    last_ = now;
    facts.ready_is_given_up =
        status == 0 && late_.slot == info.slot && late_timestamp_ == info.timestamp;
    if (status == 0) late_ = {};
    facts.broken_since = now.frames_broken - before.frames_broken;
    facts.datagrams_since = now.datagrams_received - before.datagrams_received;
    SlotSequence writing;
    facts.new_frame_in_ring =
        status == LUNVEX_ETIMEDOUT && frame_in_ring(camera, writing) &&
        !(writing.slot == given_up_.slot && writing.sequence == given_up_.sequence);
    facts.trigger = trigger;
    const WaitVerdict verdict = judge_wait(facts);
    if (verdict == WaitVerdict::CheckStalled) {
        if (!stalled(camera, writing, stopping)) return WaitVerdict::WaitAgain;
        given_up_ = writing;
        given_up_count_.fetch_add(1);
        return WaitVerdict::Broken;
    }
    if (verdict == WaitVerdict::BrokenUncounted) {
        broken_unbegun_.fetch_add(1);
        return WaitVerdict::Broken;
    }
    return verdict;
}

// A frame given up that completed after all is among the library's complete frames.
uint64_t FrameWatch::completed(const lunvex_stream_statistics& since,
                               const lunvex_stream_statistics& now) const {
    return now.frames_completed - since.frames_completed - given_up_completed_.load();
}

// A frame given up is broken however it ended; the library counts those it ended broken.
uint64_t FrameWatch::broken(const lunvex_stream_statistics& since,
                            const lunvex_stream_statistics& now) const {
    return now.frames_broken - since.frames_broken - given_up_broken_.load() +
           given_up_count_.load() + broken_unbegun_.load();
}

}  // namespace lunvex::tool

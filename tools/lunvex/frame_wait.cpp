#include "frame_wait.hpp"

#include "LunvexClient.h"

namespace lunvex::tool {

WaitVerdict judge_wait(const WaitFacts& facts) {
    const bool settled_broken = facts.given_up == GivenUp::Broken;
    switch (facts.status) {
        case 0:
            return facts.ready_is_given_up ? WaitVerdict::WaitAgain : WaitVerdict::Take;
        case LUNVEX_ECANCELED: {
            // The frame given up was counted broken already; only a break beyond it is news.
            if (facts.broken_since > (settled_broken ? 1U : 0U)) return WaitVerdict::Broken;
            if (settled_broken) return WaitVerdict::WaitAgain;
            // No frame began, yet one ended: datagrams without their first, or (with none at
            // all) a repeated last datagram of a frame already taken.
            return facts.datagrams_since > 0 ? WaitVerdict::BrokenUncounted
                                             : WaitVerdict::WaitAgain;
        }
        case LUNVEX_ETIMEDOUT:
            if (facts.new_frame_in_ring) return WaitVerdict::CheckStalled;
            // The frame given up moved again: its own end, complete or not, tells the rest.
            if (facts.given_up != GivenUp::None && facts.datagrams_since > 0)
                return WaitVerdict::WaitAgain;
            if (facts.datagrams_since > 0) return WaitVerdict::BrokenUncounted;
            return facts.trigger ? WaitVerdict::WaitAgain : WaitVerdict::CheckCamera;
        default:
            return WaitVerdict::Failed;
    }
}

GivenUp settle(const SlotSequence& given_up, uint64_t sequence_now, bool complete_now) {
    if (given_up.slot < 0) return GivenUp::None;
    if (sequence_now == given_up.sequence) return GivenUp::Open;
    if (sequence_now == given_up.sequence + 1 && complete_now) return GivenUp::Completed;
    return GivenUp::Broken;
}

}  // namespace lunvex::tool

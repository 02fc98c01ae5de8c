"""What a frame wait's outcome means. The library announces a complete frame and a broken one
and gives a wait up after the frame's time; a frame whose datagrams stop coming half in the
ring (its last one lost, the stream cut or paused) is announced by nothing until the next frame
begins, and a paused one may still complete later. These decisions, pure functions of the
wait's status and what the stream statistics and ring slots show, make such a frame broken by
the end of its wait and keep its later news from passing for another frame. They follow the
command-line tool's rules (tools/lunvex/frame_wait.cpp) except for the camera check: a wait
from Python that saw nothing raises the library's time-out for the caller to judge."""

import dataclasses
import enum

ECANCELED = -105
ETIMEDOUT = -138


class Verdict(enum.Enum):
    TAKE = "a complete frame"
    BROKEN = "the frame waited for is broken"
    CHECK_STALLED = "a frame is half in the ring: whether its datagrams still come decides"
    WAIT_AGAIN = "nothing new for this frame yet"
    RAISE = "the wait's own status stands"


class GivenUp(enum.Enum):
    NONE = "no frame given up"
    OPEN = "still being written"
    COMPLETED = "completed after all"
    BROKEN = "ended broken by the library, which counted it"


@dataclasses.dataclass
class Facts:
    status: int
    given_up: GivenUp = GivenUp.NONE
    ready_is_given_up: bool = False
    broken_since: int = 0
    datagrams_since: int = 0
    new_frame_in_ring: bool = False


def judge(facts: Facts) -> Verdict:
    settled_broken = facts.given_up is GivenUp.BROKEN
    if facts.status == 0:
        return Verdict.WAIT_AGAIN if facts.ready_is_given_up else Verdict.TAKE
    if facts.status == ECANCELED:
        # The frame given up was counted broken already; only a break beyond it is news.
        if facts.broken_since - (1 if settled_broken else 0) > 0:
            return Verdict.BROKEN
        if settled_broken:
            return Verdict.WAIT_AGAIN
        # No frame began, yet one ended: datagrams without their first, or (with none at all)
        # a repeated last datagram of a frame already taken.
        return Verdict.BROKEN if facts.datagrams_since > 0 else Verdict.WAIT_AGAIN
    if facts.status == ETIMEDOUT:
        if facts.new_frame_in_ring:
            return Verdict.CHECK_STALLED
        if facts.datagrams_since > 0:
            # The frame given up moved again, and its own end tells the rest; without one,
            # datagrams came of a frame whose first was lost.
            return Verdict.WAIT_AGAIN if facts.given_up is not GivenUp.NONE else Verdict.BROKEN
    return Verdict.RAISE


def settle(given_up_sequence: int, sequence_now: int, complete_now: bool) -> GivenUp:
    """What a look at the given-up frame's slot shows: the receiver ends a frame by one more
    step of the slot's sequence, complete or not; a slot already reused is taken as broken."""
    if sequence_now == given_up_sequence:
        return GivenUp.OPEN
    if sequence_now == given_up_sequence + 1 and complete_now:
        return GivenUp.COMPLETED
    return GivenUp.BROKEN

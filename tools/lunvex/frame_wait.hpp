// What a capture makes of one frame wait. The library announces a complete frame and a broken
// one by events and gives a wait up after the frame's time; a frame whose datagrams stop
// coming (its last one lost, the stream cut or paused) is announced by nothing until the next
// frame begins, and a paused one may still complete later. These decisions turn the wait's
// status, the stream statistics and the ring slots into what the capture does next, so that
// such a frame is counted broken by the end of its wait and the capture goes on. They are pure
// functions of those figures, tested with literal cases.
#pragma once

#include <cstdint>

namespace lunvex::tool {

enum class WaitVerdict : uint8_t {
    Take,             // a complete frame of this capture: copy it
    Broken,           // the frame waited for is broken and the library counted it: go on
    BrokenUncounted,  // broken before it began in the ring (its first datagram lost): the
                      // library never counts it, the capture does
    CheckStalled,     // a frame is half in the ring: whether its datagrams still come decides
    WaitAgain,        // nothing new for this frame yet: an old frame's late news, or no trigger
    CheckCamera,      // not one datagram came: only the camera's answer says whether it is gone
    Failed            // the wait itself failed
};

// What became of a frame the capture gave up, seen in its ring slot.
enum class GivenUp : uint8_t {
    None,       // no frame is given up
    Open,       // still being written: its datagrams may come again
    Completed,  // completed after all, since the last look
    Broken      // the library gave it up too (and counted it), since the last look
};

struct WaitFacts {
    int32_t status = 0;  // the wait's
    GivenUp given_up = GivenUp::None;
    bool ready_is_given_up = false;  // the frame announced is the one given up, completed late
    // Since the last judgement:
    uint64_t broken_since = 0;       // frames the library counted broken
    uint64_t datagrams_since = 0;    // datagrams from the camera
    bool new_frame_in_ring = false;  // a frame other than the one given up is being written
    bool trigger = false;            // frames come when an outside trigger fires
};

WaitVerdict judge_wait(const WaitFacts& facts);

// What the ring slots show of the frame being written, if any.
struct SlotSequence {
    int32_t slot = -1;
    uint64_t sequence = 0;
};

// A sequence count is odd while the receiver writes a frame into its slot.
constexpr bool being_written(uint64_t sequence) {
    return (sequence & 1) != 0;
}

// What a look at the given-up frame's slot shows: the receiver ends a frame by one more step
// of the sequence, complete or not; a slot already reused is taken as broken.
GivenUp settle(const SlotSequence& given_up, uint64_t sequence_now, bool complete_now);

}  // namespace lunvex::tool

// What the simulator does wrong on purpose. A plan is a list of command rules, a set of stream
// faults and firmware-update faults; an empty plan is a well-behaved camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lunvex::sim {

enum class CommandFault {
    Silence,         // no reply at all
    LateReply,       // the normal reply, delay_ms later (the camera keeps serving meanwhile)
    WrongSequence,   // reply echoes sequence + 1
    WrongGroup,      // reply echoes group + 1
    WrongCommand,    // reply echoes command + 1
    StatusBytes,     // reply carries status1/status2
    ShortPayload,    // reply payload cut to payload_length bytes
    FromStranger,    // the normal reply, sent from the stranger address
    ExtraDatagrams,  // extra_count datagrams that are not replies (first byte 0x55), then the reply
};

struct CommandRule {
    // Which requests the rule takes: a group and command, or any when unset.
    std::optional<uint16_t> group;
    std::optional<uint8_t> command;
    unsigned skip = 0;   // matching requests that pass untouched before the rule applies
    unsigned count = 0;  // matching requests the rule applies to after that; 0 = every one
    CommandFault fault = CommandFault::Silence;
    // Whether the camera still carries the command out (as when only the reply is lost).
    bool apply = true;
    unsigned delay_ms = 0;
    uint8_t status1 = 1;
    uint8_t status2 = 0;
    size_t payload_length = 0;
    unsigned extra_count = 1;
};

struct StreamFaults {
    unsigned skip_frames = 0;    // frames sent intact before the faults apply
    unsigned frames = 1;         // frames the faults apply to after that; 0 = every frame
    std::vector<uint32_t> drop;  // datagram indices not sent
    double drop_fraction = 0.0;  // and a random share of all (seeded)
    uint64_t seed = 1;
    std::vector<uint32_t> duplicate;                    // sent twice in a row
    std::vector<uint32_t> swap_with_next;               // sent after its successor
    std::vector<std::pair<uint32_t, size_t>> truncate;  // index, length sent
    std::optional<uint32_t> vanish_at;                  // the frame ends before this index
    std::optional<uint32_t> pause_before;               // a pause of pause_ms before this index
    unsigned pause_ms = 0;
    bool from_stranger = false;  // the whole frame from the stranger address
    // After every datagram k the stranger sends a plausible datagram k + 1 (the one a host
    // expects next) with other pixel bytes: only a host that checks the sender survives it.
    bool stranger_flood = false;

    bool empty() const {
        return drop.empty() && drop_fraction <= 0.0 && duplicate.empty() &&
               swap_with_next.empty() && truncate.empty() && !vanish_at && !pause_before &&
               !from_stranger && !stranger_flood;
    }
};

struct FirmwareFaults {
    bool refuse_ack = false;    // chunks are answered but never counted
    bool error_bit = false;     // the first progress poll after the last chunk reports an error
    bool never_finish = false;  // progress stalls halfway through writing
};

struct FaultPlan {
    std::vector<CommandRule> commands;
    StreamFaults stream;
    FirmwareFaults firmware;
};

}  // namespace lunvex::sim

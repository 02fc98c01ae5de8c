// Faults as an operator types them, on the command line (--fault "...") and on the console
// (fault ...): one fault per text, its name first, then its value and key=value words. The
// same grammar serves both, so that what `faults` lists can be typed back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lunvex_sim/fault_plan.hpp"

namespace lunvex::camsim {

// The plan an operator starts from: stream faults, once given, apply to every frame.
sim::FaultPlan operator_plan();

struct FaultChange {
    std::string error;                // empty when the text was taken
    std::string summary;              // what now holds, in the grammar's own words
    std::optional<unsigned> mute_ms;  // "mute": the whole command port silent for a time
    bool unplug = false;              // "unplug": the pixel stream gone too, for mute_ms
};

// Adds the fault that `text` describes to `plan`, or names what is wrong and leaves `plan`
// as it was. "clear" empties the plan.
FaultChange apply_fault(std::string_view text, sim::FaultPlan& plan);

// Whether the plan has datagrams sent from the stranger address, which needs --stranger-ip.
bool needs_stranger(const sim::FaultPlan& plan);

// The plan's faults, one line each, in the grammar apply_fault takes.
std::vector<std::string> describe_faults(const sim::FaultPlan& plan);

// The grammar, for --help and the console's help.
extern const char* const kFaultHelp;

}  // namespace lunvex::camsim

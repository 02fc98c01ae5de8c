// Why the kernel refused a datagram, in words an operator can act on.
#pragma once

#include <string>

#include "lunvex_sim/camera_simulator.hpp"

namespace lunvex::camsim {

std::string send_failure_text(const sim::SendFailures& failures);

// Counts refusals since the last look, so that a link that refuses every datagram gives one
// warning a second and not one per datagram.
class SendFailureWatch {
public:
    // A warning when refusals were added since the last call; empty otherwise.
    std::string check(const sim::SendFailures& now, const std::string& camera);

private:
    uint64_t seen_ = 0;
};

}  // namespace lunvex::camsim

// Re-addressing one host interface through the system's own interface (rtnetlink, IP Helper):
// no shell and no command line, so the interface's name is never interpreted.
#pragma once

#include <cstdint>
#include <vector>

#include "interface_list.hpp"

namespace lunvex::platform {

// The addresses of `wanted` that `present` lacks, in the order of `wanted`.
std::vector<InterfaceAddress> missing_addresses(const std::vector<InterfaceAddress>& wanted,
                                                const std::vector<InterfaceAddress>& present);

// Gives interface `index` the permanent address `replacement` with the prefix length of `old`,
// then removes `old`; the interface's other addresses stay. Removing a primary address makes
// the Linux kernel drop the secondaries of its subnet unless promote_secondaries is set, so
// whatever vanished with it (the replacement included) is added again, on every system. 0 or
// the first -errno; without the right to change addresses, -EPERM.
int replace_interface_address(uint32_t index, InterfaceAddress old, uint32_t replacement);

}  // namespace lunvex::platform

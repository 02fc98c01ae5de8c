// The steps of a host re-addressing that differ by system, so that the order of the steps and
// the keep-the-other-addresses rule are written once (common/address_replacement.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "interface_list.hpp"

namespace lunvex::platform {

class AddressEditor {
public:
    virtual ~AddressEditor() = default;
    // Each gives 0 or -errno.
    // The IPv4 addresses of interface `index`, in the system's order.
    virtual int list(uint32_t index, std::vector<InterfaceAddress>& addresses) = 0;
    // Adds `address` as a permanent address; an equal address already present is no failure.
    virtual int add(uint32_t index, InterfaceAddress address) = 0;
    virtual int remove(uint32_t index, InterfaceAddress address) = 0;
};

// replace_interface_address over `editor`: adds the replacement before removing `old`, so the
// interface is never left without an address of that prefix, then adds again whatever the
// removal took with it.
int replace_address_keeping_others(AddressEditor& editor, uint32_t index, InterfaceAddress old,
                                   uint32_t replacement);

}  // namespace lunvex::platform

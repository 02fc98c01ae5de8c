// The host's network interfaces with what discovery and host re-addressing need of them: the
// index, the name, the link speed and the IPv4 addresses in the system's order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lunvex::platform {

struct InterfaceAddress {
    uint32_t address = 0;  // first octet in the most significant byte
    uint8_t prefix_length = 0;
    bool operator==(const InterfaceAddress&) const = default;
};

struct Interface {
    uint32_t index = 0;       // the index neighbour rows and address changes name the interface by
    std::string name;         // Linux: the interface name; Windows: the friendly name, in UTF-8
    uint64_t link_speed = 0;  // bit/s; 0 when the driver reports none
    std::vector<InterfaceAddress> ipv4;  // the first is the one the system lists first
};

// Replaces `interfaces` with the host's interfaces (on Linux, of the calling thread's network
// namespace). 0, -ENOMEM when the list cannot be stored, or another -errno when it cannot be
// read.
int read_interface_list(std::vector<Interface>& interfaces);

// The interface with `index`, or null.
const Interface* find_interface(const std::vector<Interface>& interfaces, uint32_t index);

}  // namespace lunvex::platform

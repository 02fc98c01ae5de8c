// The host's network interfaces with what discovery and host re-addressing need of them: the
// index, the name, the link speed and the IPv4 addresses in the kernel's order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct nlmsghdr;

namespace lunvex::platform {

class NetlinkSocket;

struct InterfaceAddress {
    uint32_t address = 0;  // first octet in the most significant byte
    uint8_t prefix_length = 0;
    bool operator==(const InterfaceAddress&) const = default;
};

struct Interface {
    uint32_t index = 0;
    std::string name;
    uint64_t link_speed = 0;  // bit/s; 0 when the driver reports none
    std::vector<InterfaceAddress> ipv4;  // the first is the one the kernel lists first
};

struct LinkEntry {
    uint32_t index = 0;
    std::string name;
};

struct AddressEntry {
    uint32_t index = 0;
    InterfaceAddress address;
};

// Decoders of single messages of the link and address dumps; empty for any other message.
std::optional<LinkEntry> link_from_message(const nlmsghdr& message);
std::optional<AddressEntry> address_from_message(const nlmsghdr& message);

// The IPv4 addresses of every interface, in the kernel's order. 0 or -errno.
int read_ipv4_addresses(NetlinkSocket& socket, std::vector<AddressEntry>& entries);

// Replaces `interfaces` with the interfaces of the calling thread's network namespace.
// 0, -ENOMEM when the list cannot be stored, or another -errno when it cannot be read.
int read_interface_list(std::vector<Interface>& interfaces);

// The interface with `index`, or null.
const Interface* find_interface(const std::vector<Interface>& interfaces, uint32_t index);

}  // namespace lunvex::platform

// Decoders of single rtnetlink messages of the neighbour, link and address dumps, and the
// address dump itself, which the interface list and the address change share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Through the parent folder, so that tests reach this header by its path too.
#include "../interface_list.hpp"
#include "../neighbour_table.hpp"

struct nlmsghdr;

namespace lunvex::platform {

class NetlinkSocket;

struct LinkEntry {
    uint32_t index = 0;
    std::string name;
};

struct AddressEntry {
    uint32_t index = 0;
    InterfaceAddress address;
};

// Each is empty for any other message, another family or a row that lacks what it needs.
std::optional<NeighbourRow> neighbour_from_message(const nlmsghdr& message);
std::optional<LinkEntry> link_from_message(const nlmsghdr& message);
std::optional<AddressEntry> address_from_message(const nlmsghdr& message);

// The IPv4 addresses of every interface, in the kernel's order. 0 or -errno.
int read_ipv4_addresses(NetlinkSocket& socket, std::vector<AddressEntry>& entries);

}  // namespace lunvex::platform

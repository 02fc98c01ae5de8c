#include "address_change.hpp"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "netlink_socket.hpp"

namespace lunvex::platform {

namespace {

int change_address(NetlinkSocket& socket, uint16_t type, uint16_t flags, uint32_t index,
                   InterfaceAddress address) {
    ifaddrmsg header{};
    header.ifa_family = AF_INET;
    header.ifa_prefixlen = address.prefix_length;
    header.ifa_flags = type == RTM_NEWADDR ? IFA_F_PERMANENT : 0;
    header.ifa_scope = RT_SCOPE_UNIVERSE;
    header.ifa_index = index;
    nlmsghdr* request = socket.begin_request(type, flags, &header, sizeof header);
    mnl_attr_put_u32(request, IFA_LOCAL, htonl(address.address));
    mnl_attr_put_u32(request, IFA_ADDRESS, htonl(address.address));
    return socket.change(request);
}

int add_address(NetlinkSocket& socket, uint32_t index, InterfaceAddress address) {
    // Replacing an equal address already present makes it permanent instead of failing.
    return change_address(socket, RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, index, address);
}

// The IPv4 addresses of interface `index`, in the kernel's order.
int addresses_of(NetlinkSocket& socket, uint32_t index, std::vector<InterfaceAddress>& out) {
    std::vector<AddressEntry> entries;
    if (const int error = read_ipv4_addresses(socket, entries); error != 0) return error;
    out.clear();
    for (const AddressEntry& entry : entries)
        if (entry.index == index) out.push_back(entry.address);
    return 0;
}

int restore_addresses(NetlinkSocket& socket, uint32_t index,
                      const std::vector<InterfaceAddress>& wanted) {
    std::vector<InterfaceAddress> present;
    if (const int error = addresses_of(socket, index, present); error != 0) return error;
    for (const InterfaceAddress& address : missing_addresses(wanted, present))
        if (const int error = add_address(socket, index, address); error != 0) return error;
    return 0;
}

}  // namespace

std::vector<InterfaceAddress> missing_addresses(const std::vector<InterfaceAddress>& wanted,
                                                const std::vector<InterfaceAddress>& present) {
    std::vector<InterfaceAddress> missing;
    for (const InterfaceAddress& address : wanted)
        if (std::find(present.begin(), present.end(), address) == present.end())
            missing.push_back(address);
    return missing;
}

int replace_interface_address(uint32_t index, InterfaceAddress old, uint32_t replacement) {
    try {
        NetlinkSocket socket;
        if (const int error = socket.open(); error != 0) return error;
        std::vector<InterfaceAddress> wanted;
        if (const int error = addresses_of(socket, index, wanted); error != 0) return error;
        std::erase(wanted, old);
        const InterfaceAddress added{replacement, old.prefix_length};
        wanted.push_back(added);
        if (const int error = add_address(socket, index, added); error != 0) return error;
        if (const int error = change_address(socket, RTM_DELADDR, 0, index, old); error != 0)
            return error;
        return restore_addresses(socket, index, wanted);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    }
}

}  // namespace lunvex::platform

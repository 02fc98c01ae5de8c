#include "interface_list.hpp"

#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <new>
#include <utility>

#include "link_speed.hpp"
#include "netlink_messages.hpp"
#include "netlink_socket.hpp"
#include "unique_fd.hpp"

namespace lunvex::platform {

namespace {

struct AddressAttributes {
    const nlattr* local = nullptr;
    const nlattr* address = nullptr;
};

int keep_address_attributes(const nlattr* attribute, void* data) {
    auto* kept = static_cast<AddressAttributes*>(data);
    if (mnl_attr_get_type(attribute) == IFA_LOCAL) kept->local = attribute;
    if (mnl_attr_get_type(attribute) == IFA_ADDRESS) kept->address = attribute;
    return MNL_CB_OK;
}

int keep_name(const nlattr* attribute, void* data) {
    if (mnl_attr_get_type(attribute) == IFLA_IFNAME &&
        mnl_attr_validate(attribute, MNL_TYPE_NUL_STRING) == 0)
        *static_cast<const char**>(data) = mnl_attr_get_str(attribute);
    return MNL_CB_OK;
}

int read_links(NetlinkSocket& socket, std::vector<LinkEntry>& links) {
    ifinfomsg header{};
    header.ifi_family = AF_UNSPEC;
    nlmsghdr* request = socket.begin_request(RTM_GETLINK, NLM_F_DUMP, &header, sizeof header);
    return dump_into(socket, request, links, link_from_message);
}

}  // namespace

std::optional<LinkEntry> link_from_message(const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWLINK ||
        mnl_nlmsg_get_payload_len(&message) < sizeof(ifinfomsg))
        return std::nullopt;
    const auto* header = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(&message));
    const char* name = nullptr;
    if (mnl_attr_parse(&message, sizeof(ifinfomsg), keep_name, &name) < 0 || name == nullptr ||
        header->ifi_index <= 0)
        return std::nullopt;
    return LinkEntry{static_cast<uint32_t>(header->ifi_index), name};
}

std::optional<AddressEntry> address_from_message(const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWADDR ||
        mnl_nlmsg_get_payload_len(&message) < sizeof(ifaddrmsg))
        return std::nullopt;
    const auto* header = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(&message));
    if (header->ifa_family != AF_INET || header->ifa_prefixlen > 32) return std::nullopt;
    AddressAttributes kept;
    if (mnl_attr_parse(&message, sizeof(ifaddrmsg), keep_address_attributes, &kept) < 0)
        return std::nullopt;
    // On a point-to-point link IFA_ADDRESS is the peer; the interface's own is IFA_LOCAL.
    const auto address = ipv4_attribute(kept.local != nullptr ? kept.local : kept.address);
    if (!address) return std::nullopt;
    return AddressEntry{header->ifa_index, InterfaceAddress{*address, header->ifa_prefixlen}};
}

int read_ipv4_addresses(NetlinkSocket& socket, std::vector<AddressEntry>& entries) {
    entries.clear();
    ifaddrmsg header{};
    header.ifa_family = AF_INET;
    nlmsghdr* request = socket.begin_request(RTM_GETADDR, NLM_F_DUMP, &header, sizeof header);
    return dump_into(socket, request, entries, address_from_message);
}

int read_interface_list(std::vector<Interface>& interfaces) {
    interfaces.clear();
    NetlinkSocket socket;
    if (const int error = socket.open(); error != 0) return error;
    std::vector<LinkEntry> links;
    std::vector<AddressEntry> addresses;
    if (const int error = read_links(socket, links); error != 0) return error;
    if (const int error = read_ipv4_addresses(socket, addresses); error != 0) return error;
    UniqueFd speed_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!speed_socket.valid()) return -errno;
    try {
        for (LinkEntry& link : links) {
            Interface interface {
                link.index, std::move(link.name), 0, {}
            };
            interface.link_speed = read_link_speed(speed_socket.get(), interface.name.c_str());
            for (const AddressEntry& entry : addresses)
                if (entry.index == interface.index) interface.ipv4.push_back(entry.address);
            interfaces.push_back(std::move(interface));
        }
    } catch (const std::bad_alloc&) {
        interfaces.clear();
        return -ENOMEM;
    }
    return 0;
}

}  // namespace lunvex::platform

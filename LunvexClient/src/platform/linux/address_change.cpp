#include "address_change.hpp"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <new>

#include "address_editor.hpp"
#include "netlink_messages.hpp"
#include "netlink_socket.hpp"

namespace lunvex::platform {

namespace {

class NetlinkAddressEditor final : public AddressEditor {
public:
    explicit NetlinkAddressEditor(NetlinkSocket& socket) : socket_(socket) {}

    int list(uint32_t index, std::vector<InterfaceAddress>& addresses) override {
        std::vector<AddressEntry> entries;
        if (const int error = read_ipv4_addresses(socket_, entries); error != 0) return error;
        addresses.clear();
        for (const AddressEntry& entry : entries)
            if (entry.index == index) addresses.push_back(entry.address);
        return 0;
    }

    int add(uint32_t index, InterfaceAddress address) override {
        // Replacing an equal address already present makes it permanent instead of failing.
        return change(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, index, address);
    }

    int remove(uint32_t index, InterfaceAddress address) override {
        return change(RTM_DELADDR, 0, index, address);
    }

private:
    int change(uint16_t type, uint16_t flags, uint32_t index, InterfaceAddress address) {
        ifaddrmsg header{};
        header.ifa_family = AF_INET;
        header.ifa_prefixlen = address.prefix_length;
        header.ifa_flags = type == RTM_NEWADDR ? IFA_F_PERMANENT : 0;
        header.ifa_scope = RT_SCOPE_UNIVERSE;
        header.ifa_index = index;
        nlmsghdr* request = socket_.begin_request(type, flags, &header, sizeof header);
        mnl_attr_put_u32(request, IFA_LOCAL, htonl(address.address));
        mnl_attr_put_u32(request, IFA_ADDRESS, htonl(address.address));
        return socket_.change(request);
    }

    NetlinkSocket& socket_;
};

}  // namespace

int replace_interface_address(uint32_t index, InterfaceAddress old, uint32_t replacement) {
    try {
        NetlinkSocket socket;
        if (const int error = socket.open(); error != 0) return error;
        NetlinkAddressEditor editor(socket);
        return replace_address_keeping_others(editor, index, old, replacement);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    }
}

}  // namespace lunvex::platform

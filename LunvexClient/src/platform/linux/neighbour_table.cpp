#include "neighbour_table.hpp"

#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "netlink_messages.hpp"
#include "netlink_socket.hpp"

namespace lunvex::platform {

namespace {

int keep_destination(const nlattr* attribute, void* data) {
    if (mnl_attr_get_type(attribute) == NDA_DST) *static_cast<const nlattr**>(data) = attribute;
    return MNL_CB_OK;
}

}  // namespace

bool is_dynamic_neighbour(uint16_t state) {
    return (state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE)) != 0;
}

std::optional<NeighbourRow> neighbour_from_message(const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWNEIGH || mnl_nlmsg_get_payload_len(&message) < sizeof(ndmsg))
        return std::nullopt;
    const auto* header = static_cast<const ndmsg*>(mnl_nlmsg_get_payload(&message));
    if (header->ndm_family != AF_INET) return std::nullopt;
    const nlattr* destination = nullptr;
    if (mnl_attr_parse(&message, sizeof(ndmsg), keep_destination, &destination) < 0)
        return std::nullopt;
    const auto address = ipv4_attribute(destination);
    if (!address || header->ndm_ifindex <= 0) return std::nullopt;
    return NeighbourRow{static_cast<uint32_t>(header->ndm_ifindex), *address, header->ndm_state};
}

int read_neighbour_table(std::vector<NeighbourRow>& rows) {
    rows.clear();
    NetlinkSocket socket;
    if (const int error = socket.open(); error != 0) return error;
    ndmsg header{};
    header.ndm_family = AF_INET;
    nlmsghdr* request = socket.begin_request(RTM_GETNEIGH, NLM_F_DUMP, &header, sizeof header);
    return dump_into(socket, request, rows, neighbour_from_message);
}

}  // namespace lunvex::platform

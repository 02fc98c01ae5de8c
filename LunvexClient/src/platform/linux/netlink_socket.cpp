#include "netlink_socket.hpp"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netlink.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace lunvex::platform {

namespace {

constexpr size_t kBufferSize = 32768;

int run_handler(const nlmsghdr* message, void* data) {
    const NetlinkHandler* handler = *static_cast<const NetlinkHandler**>(data);
    if (handler != nullptr) (*handler)(*message);
    return MNL_CB_OK;
}

int errno_or(int fallback) {
    return errno != 0 ? -errno : fallback;
}

}  // namespace

std::optional<uint32_t> ipv4_attribute(const nlattr* attribute) {
    if (attribute == nullptr || mnl_attr_get_payload_len(attribute) != 4) return std::nullopt;
    uint32_t network_order = 0;
    std::memcpy(&network_order, mnl_attr_get_payload(attribute), sizeof network_order);
    return ntohl(network_order);
}

void NetlinkSocket::Closer::operator()(mnl_socket* socket) const {
    mnl_socket_close(socket);
}

int NetlinkSocket::open() {
    try {
        buffer_.assign(kBufferSize, 0);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    }
    errno = 0;
    socket_.reset(mnl_socket_open(NETLINK_ROUTE));
    if (!socket_) return errno_or(-EIO);
    if (mnl_socket_bind(socket_.get(), 0, MNL_SOCKET_AUTOPID) < 0) {
        const int error = errno_or(-EIO);
        socket_.reset();
        return error;
    }
    port_id_ = mnl_socket_get_portid(socket_.get());
    sequence_ = static_cast<unsigned>(std::time(nullptr));
    return 0;
}

nlmsghdr* NetlinkSocket::begin_request(uint16_t type, uint16_t flags, const void* header,
                                       size_t header_size) {
    nlmsghdr* request = mnl_nlmsg_put_header(buffer_.data());
    request->nlmsg_type = type;
    request->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    request->nlmsg_seq = ++sequence_;
    std::memcpy(mnl_nlmsg_put_extra_header(request, header_size), header, header_size);
    return request;
}

int NetlinkSocket::dump(nlmsghdr* request, const NetlinkHandler& handler) {
    return exchange(request, &handler);
}

int NetlinkSocket::change(nlmsghdr* request) {
    request->nlmsg_flags = static_cast<uint16_t>(request->nlmsg_flags | NLM_F_ACK);
    return exchange(request, nullptr);
}

int NetlinkSocket::exchange(nlmsghdr* request, const NetlinkHandler* handler) {
    if (!socket_) return -EBADF;
    const unsigned sequence = request->nlmsg_seq;
    errno = 0;
    if (mnl_socket_sendto(socket_.get(), request, request->nlmsg_len) < 0) return errno_or(-EIO);
    // The request lives in buffer_, which the replies overwrite; nothing reads it from here on.
    for (;;) {
        errno = 0;
        const ssize_t received = mnl_socket_recvfrom(socket_.get(), buffer_.data(), buffer_.size());
        if (received < 0) return errno_or(-EIO);
        // run_handler never stops early: MNL_CB_STOP comes from the end of the dump or the
        // acknowledgement, MNL_CB_ERROR from a kernel error (its errno) or a malformed reply.
        errno = 0;
        const NetlinkHandler* target = handler;
        const int verdict = mnl_cb_run(buffer_.data(), static_cast<size_t>(received), sequence,
                                       port_id_, run_handler, &target);
        if (verdict == MNL_CB_STOP) return 0;
        if (verdict < 0) return errno_or(-EBADMSG);
    }
}

}  // namespace lunvex::platform

// An rtnetlink socket of the calling thread's network namespace, owned, with the two
// exchanges the library needs: a dump and an acknowledged change.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

struct mnl_socket;
struct nlattr;
struct nlmsghdr;

namespace lunvex::platform {

// Called once for every message of a reply; it must not keep the reference.
using NetlinkHandler = std::function<void(const nlmsghdr&)>;

// Reads an IPv4 address attribute (network byte order on the wire) as a number whose most
// significant byte is the first octet; empty unless the attribute holds exactly four bytes.
std::optional<uint32_t> ipv4_attribute(const nlattr* attribute);

class NetlinkSocket {
public:
    // 0 or -errno.
    int open();

    // Starts a request of `type` whose family header of `header_size` bytes is taken from
    // `header` (the family field comes first in every rtnetlink header). The request is built
    // in the socket's own buffer and stays valid until the next call.
    nlmsghdr* begin_request(uint16_t type, uint16_t flags, const void* header, size_t header_size);

    // Sends a request begun with NLM_F_DUMP and hands every message to `handler` until the
    // dump ends; 0 or -errno.
    int dump(nlmsghdr* request, const NetlinkHandler& handler);
    // Sends a change begun without NLM_F_ACK, asks for the acknowledgement and waits for it;
    // 0 or the kernel's -errno.
    int change(nlmsghdr* request);

private:
    int exchange(nlmsghdr* request, const NetlinkHandler* handler);

    struct Closer {
        void operator()(mnl_socket* socket) const;
    };
    std::unique_ptr<mnl_socket, Closer> socket_;
    unsigned port_id_ = 0;
    unsigned sequence_ = 0;
    // Large enough for any single message of a link dump (the kernel never splits one).
    std::vector<uint8_t> buffer_;
};

// Runs a dump and stores what `decode` makes of each message (an optional entry) in order.
// 0, -ENOMEM when storing fails, or the dump's -errno.
template <typename Entry, typename Decode>
int dump_into(NetlinkSocket& socket, nlmsghdr* request, std::vector<Entry>& entries,
              Decode decode) {
    // Nothing may throw past here: the readers serve exports of the C interface.
    bool out_of_memory = false;
    int error = 0;
    try {
        // The handler runs inside libmnl's C code, which an exception must not cross.
        error = socket.dump(request, [&](const nlmsghdr& message) {
            if (out_of_memory) return;
            try {
                if (auto entry = decode(message)) entries.push_back(std::move(*entry));
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
            }
        });
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    }
    if (error != 0) return error;
    return out_of_memory ? -ENOMEM : 0;
}

}  // namespace lunvex::platform

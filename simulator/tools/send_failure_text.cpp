#include "send_failure_text.hpp"

#include <cerrno>
#include <cstring>

#include "protocol/pixel_format.hpp"

namespace lunvex::camsim {
namespace {
constexpr size_t kIpv4UdpHeaders = 28;
}  // namespace

std::string send_failure_text(const sim::SendFailures& failures) {
    const std::string size = std::to_string(failures.last_bytes) + "-byte datagram: ";
    switch (failures.last_error) {
        case EMSGSIZE:
            return size + "datagram too large for the link: the path's MTU must be at least " +
                   std::to_string(protocol::kMiddleDatagramSize + kIpv4UdpHeaders);
        case ENETUNREACH:
        case EHOSTUNREACH:
            return size + "no route to the host address: is it on a link of this machine?";
        case EPERM:
        case EACCES:
            return size + "refused by a firewall rule (or a broadcast address)";
        case ENOBUFS:
        case EAGAIN:
            return size + "the send queue stayed full: the machine cannot keep up with the rate";
        case ECONNREFUSED:
            return size + "the host's port is closed (ICMP port unreachable)";
        case EADDRNOTAVAIL:
            return size + "the camera's address is no longer on this machine";
        default:
            return size + std::strerror(failures.last_error);
    }
}

std::string SendFailureWatch::check(const sim::SendFailures& now, const std::string& camera) {
    if (now.count <= seen_) return {};
    const uint64_t added = now.count - seen_;
    seen_ = now.count;
    return "lunvex-camsim: warning: camera " + camera + ": " + std::to_string(added) +
           " datagram(s) not sent, " + send_failure_text(now);
}

}  // namespace lunvex::camsim

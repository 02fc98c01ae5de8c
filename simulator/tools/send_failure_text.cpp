/*
 * Words a camera's failed sends for the operator. send_failure_text() explains the latest error
 * with its likely cause, and SendFailureWatch::check() puts that behind the number of failures
 * added since its previous call. The watch remembers a single running count, so each camera needs
 * a watch of its own.
 */
#include "send_failure_text.hpp"

#include "error_text.hpp"
#include "platform/linux_errno.hpp"
#include "protocol/pixel_format.hpp"

namespace lunvex::camsim {
namespace {
// 20 bytes of IPv4 header without options and 8 of UDP: the MTU includes them, the datagram's size
// does not.
constexpr size_t kIpv4UdpHeaders = 28;
namespace e = platform::linux_errno;
}  // namespace

std::string send_failure_text(const sim::SendFailures& failures) {
    const std::string size = std::to_string(failures.last_bytes) + "-byte datagram: ";
    switch (failures.last_error) {
        case e::kEMSGSIZE:
            return size + "datagram too large for the link: the path's MTU must be at least " +
                   std::to_string(protocol::kMiddleDatagramSize + kIpv4UdpHeaders);
        case e::kENETUNREACH:
        case e::kEHOSTUNREACH:
            return size + "no route to the host address: is it on a link of this machine?";
        case e::kEPERM:
        case e::kEACCES:
            return size + "refused by a firewall rule (or a broadcast address)";
        case e::kENOBUFS:
        case e::kEAGAIN:
            return size + "the send queue stayed full: the machine cannot keep up with the rate";
        case e::kECONNREFUSED:
            return size + "the host's port is closed (ICMP port unreachable)";
        case e::kEADDRNOTAVAIL:
            return size + "the camera's address is no longer on this machine";
        default:
            return size + error_text(failures.last_error);
    }
}

std::string SendFailureWatch::check(const sim::SendFailures& now, const std::string& camera) {
    // A count that went from 3 to 10 reports 7; an unchanged one gives no text.
    if (now.count <= seen_) return {};
    const uint64_t added = now.count - seen_;
    seen_ = now.count;
    return "lunvex-camsim: warning: camera " + camera + ": " + std::to_string(added) +
           " datagram(s) not sent, " + send_failure_text(now);
}

}  // namespace lunvex::camsim

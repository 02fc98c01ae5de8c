/*
 * Times the simulator's sender against a bound socket that nobody reads, then turns the frames it
 * accepted into gigabits per second on the wire. The sink is bound before the simulator starts, so
 * the port exists from the first datagram on. If the simulator does not start, the rate comes back
 * with its zeros.
 */
#include "sender_rate.hpp"

#include <netinet/udp.h>
#include <sys/socket.h>

#include "bench_probe.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "platform/udp_socket.hpp"
#include "protocol/pixel_format.hpp"
#include "stand_alone_run.hpp"

namespace lunvex::bench {
namespace {
// UDP and IPv4 headers, Ethernet header and check sequence, preamble and inter-frame gap.
constexpr double kWireOverhead = 8 + 20 + 14 + 4 + 8 + 12;
}  // namespace

double frame_wire_bits() {
    using namespace protocol;
    // The first and last datagrams have sizes of their own, hence the count less two.
    const double payload =
        kFirstDatagramSize + (kDatagramsPerFrame - 2.0) * kMiddleDatagramSize + kLastDatagramSize;
    // The overhead is paid per datagram: 66 bytes for each one.
    return (payload + kDatagramsPerFrame * kWireOverhead) * 8;
}

SenderRate measure_sender(const test::NetBlock& net, double link_gbps, unsigned frames) {
    platform::UdpSocket sink;
    sink.open();
    const int on = 1;
    ::setsockopt(sink.native(), SOL_UDP, UDP_GRO, &on, sizeof on);
    sink.bind(*platform::ipv4_endpoint(net.host().c_str(), protocol::kPixelHostPort));
    SenderRate rate;
    const auto camera = start_simulator(net, link_gbps);
    if (!camera) return rate;
    pin_thread(0, kSenderProcessor);
    camera->send_frame();  // the base image rendered, the pacer started
    // The first frame's set-up cost stays outside the timed window.
    const auto start = Clock::now();
    for (unsigned k = 0; k < frames; ++k) {
        if (camera->send_frame()) ++rate.frames;
    }
    rate.seconds = seconds_since(start);
    rate.gbps = rate.frames * frame_wire_bits() / rate.seconds / 1e9;
    camera->stop();
    return rate;
}

}  // namespace lunvex::bench

/*
 * Runs a receive loop on one background thread: a datagram arrives, the Answer callback decides,
 * and any reply is sent before the next receive is queued. start() prepares the socket and queues
 * the first receive before launching the thread; stop() ends the loop, joins the thread and then
 * closes the socket. The buffers need no lock because, once the thread runs, only its handlers
 * touch them.
 */
#include "udp_responder.hpp"

// clang-format off
// Before Asio: Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>
#include <boost/asio.hpp>
// clang-format on
#include <array>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace lunvex::http {

namespace asio = boost::asio;
using udp = asio::ip::udp;

struct UdpResponder::Impl {
    std::string address;
    uint16_t port;
    Answer answer;
    std::string group;
    asio::io_context io{1};
    std::optional<udp::socket> socket;
    // One buffer is enough since a single receive is pending at a time. The view given to the
    // callback points here and is overwritten by a later datagram.
    std::array<char, 1500> datagram{};
    udp::endpoint sender;
    std::string reply;
    std::thread thread;
    std::atomic<bool> running{false};
    uint16_t bound = 0;

    // Queues one receive, whose handler queues the next. Other errors skip the answer but keep the
    // loop going, so one failed receive does not end the service.
    void receive() {
        socket->async_receive_from(asio::buffer(datagram), sender,
                                   [this](boost::system::error_code ec, size_t size) {
                                       if (ec == asio::error::operation_aborted) return;
                                       if (!ec) respond(size);
                                       receive();
                                   });
    }

    void respond(size_t size) {
        const auto text = answer(std::string_view(datagram.data(), size));
        if (!text) return;
        reply = *text;
        boost::system::error_code ignored;
        // The answer goes back to the sender alone; a full send buffer drops it, as UDP may.
        socket->send_to(asio::buffer(reply), sender, 0, ignored);
    }
};

UdpResponder::UdpResponder(std::string address, uint16_t port, Answer answer,
                           std::string multicast_group)
    : impl_(std::make_unique<Impl>()) {
    impl_->address = std::move(address);
    impl_->port = port;
    impl_->answer = std::move(answer);
    impl_->group = std::move(multicast_group);
}

UdpResponder::~UdpResponder() {
    stop();
}

void UdpResponder::start() {
    Impl& impl = *impl_;
    const std::string where = impl.address + " UDP port " + std::to_string(impl.port);
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(impl.address, ec);
    if (ec) throw std::runtime_error("cannot answer on " + impl.address + ": not an address");
    const udp::endpoint endpoint(address, impl.port);
    impl.socket.emplace(impl.io);
    impl.socket->open(endpoint.protocol(), ec);
    // Each step runs only if the previous one left ec clear, so the first failure is the one
    // reported below. The option must precede bind to affect it.
    if (!ec) impl.socket->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl.socket->bind(endpoint, ec);
    if (!ec && address.is_v6() && !impl.group.empty()) {
        const auto group = asio::ip::make_address(impl.group, ec);
        if (!ec) impl.socket->set_option(asio::ip::multicast::join_group(group), ec);
        if (ec) ec = {};  // no IPv6 multicast route here: unicast answers still work
    }
    if (ec) {
        impl.socket.reset();
        throw std::runtime_error("cannot answer on " + where + ": " + ec.message());
    }
    // Read back from the socket because configured port 0 lets the system choose one.
    impl.bound = impl.socket->local_endpoint().port();
    impl.running = true;
    // Must come before the thread starts: run() returns at once when the io_context has no work.
    impl.receive();
    impl.thread = std::thread([&impl] { impl.io.run(); });
}

uint16_t UdpResponder::port() const {
    return impl_->bound;
}

void UdpResponder::stop() {
    // The exchange makes a repeated stop, or one before start, do nothing; the destructor can
    // therefore call it after an explicit stop.
    if (!impl_->running.exchange(false)) return;
    impl_->io.stop();
    // Join before destroying the socket, which a handler may still be using. Do not call stop()
    // from the Answer callback, as a thread cannot join itself.
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->socket.reset();
}

}  // namespace lunvex::http

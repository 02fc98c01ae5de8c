// A UDP service that answers a datagram with at most one datagram, to its sender only (the
// discovery protocols of device servers). It owns one io thread, as the HTTP server does;
// Asio stays inside udp_responder.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lunvex::http {

class UdpResponder {
public:
    // Decides the answer to one datagram; nothing means no answer. Runs on the io thread, one
    // call at a time.
    using Answer = std::function<std::optional<std::string>(std::string_view datagram)>;

    // `address` an IPv4 or IPv6 literal to bind; with an IPv6 one, `multicast_group` (if not
    // empty) is joined as well.
    UdpResponder(std::string address, uint16_t port, Answer answer,
                 std::string multicast_group = {});
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    // Binds and starts the io thread; throws std::runtime_error naming the address.
    void start();
    uint16_t port() const;
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lunvex::http

// The command thread's one wait: for a datagram on its socket or for the wake-up event,
// whichever comes first. Each system watches a socket beside an event its own way.
#pragma once

#include "platform/event.hpp"
#include "platform/udp_socket.hpp"

namespace lunvex::sim {

struct Readiness {
    bool datagram = false;  // a receive will find one
    bool woken = false;     // the wake-up was signalled; its signal is taken
};

// Waits at most `timeout_ms`, or without limit when it is negative.
Readiness wait_for_datagram_or_wake(platform::UdpSocket& socket, platform::AutoResetEvent& wake,
                                    int timeout_ms);

}  // namespace lunvex::sim

// A wait for a datagram on a socket or for a wake-up event, whichever comes first: the one wait
// of a thread that serves requests on a socket and must also stop when asked (the simulator's
// command thread). Each system watches a socket beside an event its own way.
#pragma once

#include "event.hpp"
#include "udp_socket.hpp"

namespace lunvex::platform {

struct Readiness {
    bool datagram = false;  // a receive will find one
    bool woken = false;     // the wake-up was signalled; its signal is taken
};

// Waits at most `timeout_ms`, or without limit when it is negative.
Readiness wait_for_datagram_or_wake(UdpSocket& socket, AutoResetEvent& wake, int timeout_ms);

}  // namespace lunvex::platform

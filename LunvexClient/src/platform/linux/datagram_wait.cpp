#include "datagram_wait.hpp"

#include <poll.h>

namespace lunvex::platform {

Readiness wait_for_datagram_or_wake(UdpSocket& socket, AutoResetEvent& wake, int timeout_ms) {
    pollfd fds[2] = {{socket.native(), POLLIN, 0}, {wake.native(), POLLIN, 0}};
    ::poll(fds, 2, timeout_ms);
    Readiness readiness;
    if (fds[1].revents != 0) readiness.woken = wake.try_take();
    readiness.datagram = (fds[0].revents & POLLIN) != 0;
    return readiness;
}

}  // namespace lunvex::platform

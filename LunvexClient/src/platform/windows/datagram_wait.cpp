#include "datagram_wait.hpp"

#include <algorithm>
#include <chrono>

namespace lunvex::platform {
namespace {

// WSAPoll watches sockets only, and the socket's own readiness event belongs to its receive:
// the wake-up is looked at between slices of this length, which bounds how late a stop is seen.
constexpr int kSliceMs = 5;

}  // namespace

Readiness wait_for_datagram_or_wake(UdpSocket& socket, AutoResetEvent& wake, int timeout_ms) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    Readiness readiness;
    for (;;) {
        readiness.woken = wake.try_take();
        int slice = kSliceMs;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            slice = static_cast<int>(std::clamp<long long>(left.count(), 0, kSliceMs));
        }
        if (readiness.woken) slice = 0;
        WSAPOLLFD fd{socket.native(), POLLRDNORM, 0};
        const int ready = ::WSAPoll(&fd, 1, slice);
        readiness.datagram = ready > 0 && (fd.revents & POLLRDNORM) != 0;
        if (readiness.datagram || readiness.woken || slice == 0) return readiness;
        // A socket the poll refuses (closed under it) must not turn the wait into a spin.
        if (ready < 0 &&
            wait_for_events(wake, nullptr, static_cast<unsigned>(slice)) == WaitResult::First) {
            readiness.woken = true;
            return readiness;
        }
    }
}

}  // namespace lunvex::platform

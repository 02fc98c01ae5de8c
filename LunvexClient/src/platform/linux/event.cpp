#include "event.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

namespace lunvex::platform {

int AutoResetEvent::create() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return -errno;
    state_.fd.reset(fd);
    return 0;
}

void AutoResetEvent::signal() {
    const uint64_t one = 1;
    // The counter cannot overflow in practice; a failed write would only mean "already set".
    [[maybe_unused]] const ssize_t written = ::write(state_.fd.get(), &one, sizeof one);
}

bool AutoResetEvent::try_take() {
    uint64_t count = 0;
    return ::read(state_.fd.get(), &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

bool AutoResetEvent::valid() const {
    return state_.fd.valid();
}

void AutoResetEvent::close() {
    state_.fd.reset();
}

NativeEvent AutoResetEvent::native() const {
    return state_.fd.get();
}

WaitResult wait_for_events(AutoResetEvent& first, AutoResetEvent* second, unsigned timeout_ms) {
    return wait_for_events_until(first, second,
                                 WaitClock::now() + std::chrono::milliseconds(timeout_ms));
}

WaitResult wait_for_events_until(AutoResetEvent& first, AutoResetEvent* second,
                                 WaitClock::time_point deadline) {
    pollfd fds[2] = {{first.native(), POLLIN, 0}, {second ? second->native() : -1, POLLIN, 0}};
    const nfds_t count = second ? 2 : 1;
    for (;;) {
        // Take a signal that is already there before sleeping: the first event wins.
        if (first.try_take()) return WaitResult::First;
        if (second && second->try_take()) return WaitResult::Second;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now());
        if (left.count() <= 0) return WaitResult::TimedOut;
        // A wait of up to 2^32 ms is allowed; poll takes an int, so sleep in pieces.
        const auto piece = std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX);
        const int ready = ::poll(fds, count, static_cast<int>(piece));
        if (ready < 0 && errno != EINTR) return WaitResult::Failed;
        if (ready > 0 && ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL)))
            return WaitResult::Failed;
        // Another waiter may have taken the signal between poll and read: loop and wait on.
    }
}

}  // namespace lunvex::platform

// The wait of a Winsock receive: the socket's own event, set when a datagram arrives, beside
// its stop event, since Wine's shutdown wakes no blocked receive.
#pragma once

#include <chrono>

#include "native/native_handles.hpp"

namespace lunvex::platform {

inline bool is_set(const UniqueHandle& event) {
    return ::WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

// Waits for the socket to become ready or be stopped, at most `milliseconds`. WAIT_OBJECT_0 for
// stopped, WAIT_OBJECT_0 + 1 for ready, WAIT_TIMEOUT or WAIT_FAILED.
inline DWORD wait_ready(const SocketState& state, DWORD milliseconds) {
    // The stop event comes first: when both are set the stop wins.
    const HANDLE events[2] = {state.stopped.get(), state.ready.get()};
    return ::WaitForMultipleObjects(2, events, FALSE, milliseconds);
}

// The end of a receive's wait, as the socket's time-out sets it, for a wait that may loop.
class ReceiveDeadline {
public:
    explicit ReceiveDeadline(const SocketState& state)
        : forever_(state.receive_timeout_ms == INFINITE),
          end_(Clock::now() + std::chrono::milliseconds(forever_ ? 0 : state.receive_timeout_ms)) {}
    // What is left to wait: INFINITE without a time-out, 0 once it has passed.
    DWORD left_ms() const {
        if (forever_) return INFINITE;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
        return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
    }

private:
    using Clock = std::chrono::steady_clock;
    bool forever_;
    Clock::time_point end_;
};

}  // namespace lunvex::platform

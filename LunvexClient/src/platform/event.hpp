// Auto-reset events: a signal stays until one wait takes it; several signals before a wait
// leave one. A wait can also watch two events at once.
#pragma once

#include <chrono>

// Chosen by the include path, one per system: NativeEvent and EventState.
#include "native_handles.hpp"

namespace lunvex::platform {

class AutoResetEvent {
public:
    // 0 or -errno.
    int create();
    void signal();
    // Takes the signal if it is set; true when it was.
    bool try_take();
    bool valid() const;
    void close();
    // For a wait that only one system has (Linux polls an event beside a socket).
    NativeEvent native() const;

private:
    EventState state_;
};

enum class WaitResult { First, Second, TimedOut, Failed };

// Waits at most `timeout_ms` for `first`, or for either event when `second` is given. When
// both are signalled the first wins; only the event that ends the wait loses its signal.
WaitResult wait_for_events(AutoResetEvent& first, AutoResetEvent* second, unsigned timeout_ms);

using WaitClock = std::chrono::steady_clock;

// The same, until `deadline`: for a wait that may go on after a signal it passes over.
WaitResult wait_for_events_until(AutoResetEvent& first, AutoResetEvent* second,
                                 WaitClock::time_point deadline);

}  // namespace lunvex::platform

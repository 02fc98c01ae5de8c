#include "event.hpp"

#include <algorithm>
#include <chrono>

#include "windows_error.hpp"

namespace lunvex::platform {

int AutoResetEvent::create() {
    UniqueHandle handle(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!handle.valid()) return error_from_windows(::GetLastError());
    state_.handle = std::move(handle);
    return 0;
}

void AutoResetEvent::signal() {
    ::SetEvent(state_.handle.get());
}

bool AutoResetEvent::try_take() {
    return ::WaitForSingleObject(state_.handle.get(), 0) == WAIT_OBJECT_0;
}

bool AutoResetEvent::valid() const {
    return state_.handle.valid();
}

void AutoResetEvent::close() {
    state_.handle.reset();
}

NativeEvent AutoResetEvent::native() const {
    return state_.handle.get();
}

WaitResult wait_for_events(AutoResetEvent& first, AutoResetEvent* second, unsigned timeout_ms) {
    return wait_for_events_until(first, second,
                                 WaitClock::now() + std::chrono::milliseconds(timeout_ms));
}

WaitResult wait_for_events_until(AutoResetEvent& first, AutoResetEvent* second,
                                 WaitClock::time_point deadline) {
    if (!first.valid() || (second && !second->valid())) return WaitResult::Failed;
    // With several events set the wait ends on the lowest index, and takes only that one's
    // signal: the first wins and the second keeps its own.
    const HANDLE events[2] = {first.native(), second ? second->native() : nullptr};
    const DWORD count = second ? 2 : 1;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now());
        // INFINITE is one more than the longest bounded wait; a longer one goes in pieces.
        const auto piece = static_cast<DWORD>(
            std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
        const DWORD woken = ::WaitForMultipleObjects(count, events, FALSE, piece);
        if (woken == WAIT_OBJECT_0) return WaitResult::First;
        if (woken == WAIT_OBJECT_0 + 1) return WaitResult::Second;
        if (woken != WAIT_TIMEOUT) return WaitResult::Failed;
        if (piece == 0) return WaitResult::TimedOut;
    }
}

}  // namespace lunvex::platform

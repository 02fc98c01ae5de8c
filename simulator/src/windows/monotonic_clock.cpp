// The performance counter, and a sleep that gives up the processor only for whole
// milliseconds: a Windows sleep lasts at least one timer tick, so a shorter wait yields and
// the pacer spins out what remains.
#include <windows.h>

#include "pacer.hpp"

namespace lunvex::sim {
namespace {

int64_t counter_frequency() {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

}  // namespace

int64_t monotonic_ns() {
    static const int64_t frequency = counter_frequency();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const int64_t seconds = now.QuadPart / frequency;
    const int64_t rest = now.QuadPart % frequency;
    return seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency;
}

void sleep_until_ns(int64_t due_ns) {
    const int64_t left_ms = (due_ns - monotonic_ns()) / 1'000'000;
    ::Sleep(left_ms > 1 ? static_cast<DWORD>(left_ms - 1) : 0);
}

}  // namespace lunvex::sim

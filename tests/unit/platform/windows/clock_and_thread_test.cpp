// The Windows clock's conversion and the scheduling requests.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>

#include "platform/clock.hpp"
#include "platform/thread.hpp"
#include "platform/windows/file_time.hpp"
#include "platform/windows/thread_priority.hpp"

namespace lunvex::platform {
namespace {

// Known answers: FILETIME ticks of 100 ns since 1601 written out.
TEST(WindowsClock, FileTimeTicksBecomeMicrosecondsSince1970) {
    const std::pair<uint64_t, uint64_t> cases[] = {
        {116444736000000000u, 0},  // 1970-01-01
        {116444736000000009u, 0},  // less than a microsecond: truncated
        {116444736000000010u, 1},
        {125911584000000000u, 946684800000000u},   // 2000-01-01
        {134116992001234567u, 1767225600123456u},  // 2026-01-01 plus 0.1234567 s
        {UINT64_MAX, 1833029933770955161u},        // no overflow at the far end
        {0, 0},                                    // 1601: before 1970, held at 0
        {116444735999999999u, 0},
    };
    for (const auto& [ticks, microseconds] : cases) {
        SCOPED_TRACE(ticks);
        EXPECT_EQ(unix_time_us_from_file_time(ticks), microseconds);
    }
}

TEST(WindowsClock, AgreesWithTheCRuntimesClockAndAdvances) {
    const auto runtime = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const uint64_t first = unix_time_us();
    EXPECT_LT(std::llabs(static_cast<long long>(first) - runtime), 2000000);
    pause_ms(20);
    EXPECT_GE(unix_time_us() - first, 15000u);
}

TEST(WindowsThread, PriorityStepsStayWithinTheNormalClass) {
    const std::pair<int, int> cases[] = {
        {0, THREAD_PRIORITY_NORMAL},        {-1, THREAD_PRIORITY_ABOVE_NORMAL},
        {-2, THREAD_PRIORITY_HIGHEST},      {-20, THREAD_PRIORITY_HIGHEST},  // never time-critical
        {INT_MIN, THREAD_PRIORITY_HIGHEST}, {1, THREAD_PRIORITY_BELOW_NORMAL},
        {19, THREAD_PRIORITY_LOWEST},  // never idle
        {INT_MAX, THREAD_PRIORITY_LOWEST},
    };
    for (const auto& [steps, priority] : cases) {
        SCOPED_TRACE(steps);
        EXPECT_EQ(thread_priority_for_steps(steps), priority);
    }
}

// The requests reach the system for the calling thread only; refused ones change nothing.
TEST(WindowsThread, RequestsApplyToTheCallingThread) {
    std::thread worker([] {
        name_current_thread("lunvex-replies");
        set_current_thread_priority_steps(-1);
        EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
        pin_current_thread(0);
        pin_current_thread(-1);
        pin_current_thread(4096);
        const DWORD_PTR previous = ::SetThreadAffinityMask(::GetCurrentThread(), ~DWORD_PTR{0});
        EXPECT_TRUE(previous == 0 || previous == 1u);
    });
    worker.join();
    EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

}  // namespace
}  // namespace lunvex::platform

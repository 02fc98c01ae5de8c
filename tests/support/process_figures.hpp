// What a process holds right now, as the system counts it: open descriptors (handles on
// Windows), threads and resident memory. Tests compare two snapshots to show that repeated work
// leaves nothing behind. Each system counts in its own file (tests/support/<system>/).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace lunvex::test {

struct ProcessFigures {
    int descriptors = 0;
    int threads = 0;
    int64_t resident_kib = 0;
};

ProcessFigures process_figures();

// A thread that a join has released can still be counted for a moment while the system tears
// it down; the count is read again until it reaches `threads` or the deadline passes.
inline ProcessFigures settled_figures(int threads, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    ProcessFigures figures = process_figures();
    while (figures.threads > threads && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        figures = process_figures();
    }
    return figures;
}

// A positive count from the environment, for runs longer than the default.
inline unsigned count_from_environment(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return (*end == '\0' && value > 0 && value < 1'000'000) ? static_cast<unsigned>(value)
                                                            : fallback;
}

}  // namespace lunvex::test

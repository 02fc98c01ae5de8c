/*
 * Checks a requested start time against the host's clock and words the refusal. Both checks take
 * the current time as an argument rather than reading the clock, so their result depends on the
 * arguments alone. The first works from a fixed lead; the second uses the time the connect really
 * took to suggest a better one.
 */
#include "timed_start.hpp"

#include <chrono>
#include <cstdio>

#include "capture_options.hpp"

namespace lunvex::tool {
namespace {

std::string seconds_text(int64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(microseconds) / 1e6);
    return text;
}

// "7.9 s ahead" or "12.0 s in the past".
std::string lead_text(int64_t start_us, int64_t now_us) {
    // The smaller time is subtracted from the larger, so the text has no minus sign; equal times
    // read "0.0 s ahead".
    if (start_us >= now_us) return seconds_text(start_us - now_us) + " ahead";
    return seconds_text(now_us - start_us) + " in the past";
}

int64_t whole_seconds_up(int64_t microseconds) {
    // Rounded up so that a suggested lead is not too short: 11,000,000 stays 11, and 11,000,001
    // becomes 12.
    return (microseconds + 999'999) / 1'000'000;
}

}  // namespace

int64_t host_clock_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> timed_start_too_soon(const std::string& asked, int64_t start_us,
                                                int64_t now_us) {
    // A start exactly 11 s ahead passes.
    if (start_us >= now_us + kTimedStartAskUs) return std::nullopt;
    return "--at " + asked + " is " + lead_text(start_us, now_us) + " (it is now " +
           utc_text(now_us) + "Z); it must lie at least " +
           std::to_string(whole_seconds_up(kTimedStartAskUs)) +
           " s ahead: connecting takes 5 s, the settings a second, and the camera takes a "
           "timed start only 5 s ahead or more";
}

std::optional<std::string> timed_start_too_close(const std::string& asked, int64_t start_us,
                                                 int64_t now_us, int64_t began_us,
                                                 int64_t margin_us, const std::string& camera) {
    if (start_us >= now_us + kTimedStartLeadUs + margin_us) return std::nullopt;
    // The suggested lead counts from the command's beginning: with 6.2 s taken, 6.2 + 5 + 1 spare
    // second = 12.2 s, given as 13.
    const int64_t took = now_us - began_us;
    return "--at " + asked + " is " + lead_text(start_us, now_us) + " once " + camera +
           " is connected (it is now " + utc_text(now_us) +
           "Z), and the camera takes a timed start only 5 s ahead or more; connecting took " +
           seconds_text(took) + ", and nothing was started: give --at at least " +
           std::to_string(whole_seconds_up(took + kTimedStartLeadUs + 1'000'000)) + " s ahead";
}

}  // namespace lunvex::tool

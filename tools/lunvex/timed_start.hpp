// When a timed start can be sent. The library takes one only when it lies at least 5 s ahead of
// the host's clock at the moment it is sent, and a capture sends it only after the connect's
// 5 s settling pause and the settings: the start is checked before anything is sent, with room
// for that, and once more when the camera is connected, so that a start too close is refused in
// words rather than by the library's bare "value out of range".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lunvex::tool {

// The library's own rule, at the moment the start is sent.
constexpr int64_t kTimedStartLeadUs = 5'000'000;
// Asked for before the connect: the connect's pause, a second for the settings and the frame
// buffers, and the rule.
constexpr int64_t kTimedStartAskUs = 5'000'000 + 1'000'000 + kTimedStartLeadUs;

// The host's clock in microseconds since 1970, as the library reads it for the rule.
int64_t host_clock_us();

// Before anything is sent: a problem when `start_us` (what --at `asked` gives) lies less than
// kTimedStartAskUs after `now_us`.
std::optional<std::string> timed_start_too_soon(const std::string& asked, int64_t start_us,
                                                int64_t now_us);

// Once `camera` is connected: a problem when `start_us` lies less than the rule's 5 s and
// `margin_us` (for what comes between this check and the send) after `now_us`. `began_us` is
// when the command began, so that the message can say how long the connect took and which
// lead would have done.
std::optional<std::string> timed_start_too_close(const std::string& asked, int64_t start_us,
                                                 int64_t now_us, int64_t began_us,
                                                 int64_t margin_us, const std::string& camera);

}  // namespace lunvex::tool

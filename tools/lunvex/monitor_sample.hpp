// One sample of `lunvex monitor`, and where samples come from: the camera itself, or the
// records of a capture that holds the camera's one connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "LunvexClient.h"
#include "LunvexClientExtensions.h"

namespace lunvex::tool {

struct CaptureCounts {
    uint64_t written = 0;
    uint64_t skipped = 0;
};

struct Sample {
    std::string time_utc;
    double elapsed_s = 0;
    bool answered = false;
    int32_t failure = 0;       // the status of the read that got no answer
    std::string failure_text;  // in its place, why there are no readings (of a capture)
    lunvex_temp_power thermal{};
    std::string alarms;  // words, space-separated; "none" when none is active
    lunvex_stream_statistics stream{};
    double frames_per_second = 0;
    std::optional<CaptureCounts> capture;  // when the figures are a running capture's
};

class SampleSource {
public:
    virtual ~SampleSource() = default;
    // The sample at `elapsed` seconds; nullopt when there is none (the source has finished).
    virtual std::optional<Sample> take(const std::string& time_utc, double elapsed) = 0;
    // Whether no sample will come any more, and then, once the last sample is out, why.
    virtual bool finished() const { return false; }
    virtual void farewell() {}
};

}  // namespace lunvex::tool

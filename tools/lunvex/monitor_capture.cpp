#include "monitor_capture.hpp"

#include <cstdio>

#include "report.hpp"
#include "timed_start.hpp"

namespace lunvex::tool {
namespace {

std::optional<CaptureStatus> read_status(const StatusFolder& folder, const std::string& file) {
    const std::optional<std::string> text = folder.read(file);
    return text ? parse_status(*text) : std::nullopt;
}

Standing standing_of(const CaptureStatus& status, const StatusWanted& wanted) {
    const bool runs = process_start(status.pid) == status.process_start;
    return judge_status(status, wanted, host_clock_us(), runs);
}

void say(bool json, const JsonObject& record, const std::string& line) {
    std::printf("%s\n", json ? record.str().c_str() : line.c_str());
    std::fflush(stdout);
}

}  // namespace

std::vector<FoundCapture> live_captures(const StatusFolder& folder, const StatusWanted& wanted) {
    std::vector<FoundCapture> live;
    for (const std::string& file : folder.names()) {
        std::optional<CaptureStatus> status = read_status(folder, file);
        if (status && standing_of(*status, wanted) == Standing::Live) {
            live.push_back({file, std::move(*status)});
        }
    }
    return live;
}

CaptureSource::CaptureSource(const StatusFolder& folder, FoundCapture found, StatusWanted wanted,
                             bool json)
    : folder_(folder), followed_(std::move(found)), wanted_(std::move(wanted)), json_(json) {
    const CaptureStatus& s = followed_.status;
    say(json_,
        JsonObject()
            .add("event", "following")
            .add("camera", s.camera_ip)
            .add("host_ip", s.host_ip)
            .add("pid", s.pid)
            .add("record", folder_.path() + "/" + followed_.file),
        "following the capture of " + s.camera_ip + " (process " + std::to_string(s.pid) +
            "): its figures, as the camera takes one connection");
}

std::optional<Sample> CaptureSource::take(const std::string& time_utc, double elapsed) {
    const std::optional<CaptureStatus> read = read_status(folder_, followed_.file);
    const Standing standing =
        read && read->pid == followed_.status.pid ? standing_of(*read, wanted_) : Standing::Gone;
    if (standing == Standing::Gone || standing == Standing::Foreign) {
        finished_ = true;
        return std::nullopt;
    }
    const CaptureStatus& s = *read;
    Sample sample;
    sample.time_utc = time_utc;
    sample.elapsed_s = elapsed;
    sample.answered = standing != Standing::Stale && s.connected && s.answered;
    sample.failure = s.failure;
    if (standing == Standing::Stale) {
        char age[96];
        std::snprintf(age, sizeof age, "the capture's figures are %.0f s old",
                      static_cast<double>(host_clock_us() - s.updated_us) / 1e6);
        sample.failure_text = age;
    } else if (!s.connected) {
        sample.failure_text = "the capture is connecting to the camera";
    }
    sample.thermal.temperature = static_cast<float>(s.temperature_c);
    sample.thermal.power = static_cast<float>(s.cooler_power_percent);
    sample.alarms = s.alarms;
    sample.stream.frames_completed = s.frames_completed;
    sample.stream.frames_broken = s.frames_broken;
    sample.stream.datagrams_dropped = s.datagrams_dropped;
    sample.frames_per_second = s.frames_per_second;
    sample.capture = CaptureCounts{s.frames_written, s.frames_skipped};
    ended_ = finished_ = standing == Standing::Ended;
    followed_.status = s;
    return sample;
}

void CaptureSource::farewell() {
    const CaptureStatus& s = followed_.status;
    say(json_,
        JsonObject()
            .add("event", "capture_ended")
            .add("camera", s.camera_ip)
            .add("pid", s.pid)
            .add("last_figures", ended_),
        ended_ ? "the capture of " + s.camera_ip + " ended"
               : "the capture of " + s.camera_ip + " (process " + std::to_string(s.pid) +
                     ") is gone without its last figures");
}

}  // namespace lunvex::tool

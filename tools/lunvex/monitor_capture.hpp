// `lunvex monitor` beside a running capture: the capture holds the camera's one connection, so
// the monitor finds the record the capture publishes and follows it until the capture ends.
#pragma once

#include <string>
#include <vector>

#include "capture_status.hpp"
#include "monitor_sample.hpp"
#include "status_folder.hpp"

namespace lunvex::tool {

struct FoundCapture {
    std::string file;
    CaptureStatus status;
};

// The records in `folder` of live captures of the camera `wanted` names.
std::vector<FoundCapture> live_captures(const StatusFolder& folder, const StatusWanted& wanted);

class CaptureSource : public SampleSource {
public:
    // Says that it follows `found`'s capture, as a line or a JSON record.
    CaptureSource(const StatusFolder& folder, FoundCapture found, StatusWanted wanted, bool json);
    std::optional<Sample> take(const std::string& time_utc, double elapsed) override;
    bool finished() const override { return finished_; }
    void farewell() override;

private:
    const StatusFolder& folder_;
    FoundCapture followed_;
    StatusWanted wanted_;
    bool json_;
    bool finished_ = false;
    bool ended_ = false;  // the capture's last record was read
};

}  // namespace lunvex::tool

// One camera's part of a capture: its connection, its frame pool and writer threads, the
// thread that takes frames out of the ring, and the count of every frame the camera sent.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "LunvexClientExtensions.h"
#include "camera_target.hpp"
#include "capture_options.hpp"
#include "frame_pool.hpp"
#include "frame_watch.hpp"

namespace lunvex::tool {

// Lines for the user, one at a time from whichever thread has one.
class Output {
public:
    explicit Output(bool json, bool terminal) : json_(json), terminal_(terminal) {}
    bool json() const { return json_; }
    // Per-frame lines go out only off a terminal; on one the progress line shows them.
    bool frame_lines() const { return json_ || !terminal_; }
    bool progress() const { return terminal_ && !json_; }
    void line(const std::string& text);
    void progress_line(const std::string& text);

private:
    std::mutex lock_;  // keeps lines whole
    bool json_;
    bool terminal_;
    bool progress_shown_ = false;
};

struct SessionCounts {
    std::atomic<uint64_t> accepted{0};  // copied intact and queued
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> skipped_disk{0};  // no free buffer, or a write that failed
    std::atomic<uint64_t> skipped_copy{0};  // overwritten before or during the copy
    // Of those, frames written straight from the ring and overwritten during the write: they
    // were accepted, and the capture takes another in their place.
    std::atomic<uint64_t> overwritten{0};
    std::atomic<uint64_t> bytes_written{0};  // the frames' own bytes
    std::atomic<uint64_t> bytes_stored{0};   // the bytes their files hold
    std::atomic<uint64_t> handled{0};        // announced complete and taken: accepted or skipped
    // The library's complete frames (given-up ones left out) when the newest frame taken was
    // announced: those not taken by then were passed over, the later ones are still to come.
    std::atomic<uint64_t> completed_at_take{0};
};

class CaptureSession {
    using Clock_time = std::chrono::steady_clock::time_point;

public:
    // `target`: the camera's address and what is known of its host address (camera_target.hpp).
    CaptureSession(const CaptureOptions& options, Target target, Output& output,
                   const std::atomic<bool>& interrupted);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Connects, applies the settings and allocates the frame buffers; false with the reason
    // printed and exit_code() set.
    bool prepare();
    // Starts the writers and the acquisition; join() waits for both.
    void start();
    void join();

    int exit_code() const { return exit_code_.load(); }
    const std::string& camera_ip() const { return camera_.camera_ip; }
    // Once prepared: the connection, for the figures published beside the capture. `camera`
    // is null while the capture reconnects: the handle is torn down and built again then, so
    // another thread uses it only while it holds the link.
    struct Link {
        std::shared_lock<std::shared_mutex> hold;
        lunvex_camera* camera = nullptr;
    };
    Link link() const;
    const std::string& host_ip() const { return camera_.host_ip; }
    uint64_t serial() const { return base_.serial; }
    const SessionCounts& counts() const { return counts_; }
    int64_t frames_wanted() const { return options_.frames; }
    // Frames the camera completed and broke since the capture began (stream statistics, with
    // the frames given up at the end of their wait counted broken).
    uint64_t completed() const;
    uint64_t broken() const;
    // Frames skipped so far: for the disk, for the copy, or passed over for a newer one.
    // Frames still being written are not among them.
    uint64_t skipped_now() const;
    bool acquiring() const { return acquiring_.load(); }
    // With --reconnect: the reconnects so far, and the frames missed while the camera was away.
    uint64_t reconnects() const { return reconnects_.load(); }
    uint64_t missed() const { return missed_.load(); }
    std::string summary_line() const;
    std::string summary_json() const;
    double compression_ratio() const;

private:
    void acquire();
    int32_t start_exposures();
    bool begin_frame(bool first);
    // Decides what the wait's outcome means and does the checks that takes.
    WaitVerdict judge(int32_t status, const lunvex_frame_info& info);
    void report_broken();
    void report_no_frame(int32_t status);
    std::string no_frame_reason(int32_t status);
    // The settings the capture makes; empty when all were taken, else the reason.
    std::string apply_settings();
    // Counts of every connection of the capture together: those before the last reconnect and
    // the live one's.
    struct StreamTotals {
        uint64_t completed = 0;
        uint64_t broken = 0;
        uint64_t datagrams_received = 0;
        uint64_t datagrams_missing = 0;
        uint64_t datagrams_dropped = 0;
    };
    StreamTotals totals() const;
    StreamTotals live_counts(const lunvex_stream_statistics& now) const;
    // capture_reconnect.cpp: a camera gone away is waited for and connected again. ride_out
    // is true once the camera is back with its settings and its exposures started again; false
    // when the capture ends (the reason reported).
    enum class Attempt { Back, Again, Refused };
    bool ride_out(const std::string& why);
    Attempt reconnect_once(std::string& problem);
    void take_down();
    void bring_up();
    int32_t restart_exposures();
    void frame_event(bool taken);
    void count_gap(uint64_t timestamp);
    void close_away(Clock_time now);
    std::string reconnect_summary() const;
    void take(const lunvex_frame_info& info);
    void report_skipped(const char* why, uint64_t timestamp, uint64_t reconnect);
    bool wants_more() const;
    void write_frames();
    void write_one(FrameBuffer* buffer);
    void fail(int code, const std::string& message);
    bool stopping() const { return interrupted_.load() || stop_.load(); }
    void refresh_temperature();
    void read_statistics(lunvex_stream_statistics& out) const;
    double seconds() const;
    lunvex_stream_statistics current() const;

    const CaptureOptions& options_;
    Target target_;
    Output& output_;
    const std::atomic<bool>& interrupted_;
    Connected camera_;
    FrameMeta base_;
    FramePool pool_;
    SessionCounts counts_;
    lunvex_stream_statistics at_start_{};
    lunvex_stream_statistics at_end_{};
    std::atomic<bool> ended_{false};  // at_end_ is written
    std::atomic<bool> stop_{false};
    std::atomic<bool> acquiring_{false};
    std::mutex error_lock_;  // guards error_ and the first store of exit_code_
    std::atomic<int> exit_code_{0};
    std::string error_;
    std::chrono::steady_clock::time_point began_;
    std::chrono::steady_clock::time_point ended_at_;  // valid once ended_
    std::chrono::steady_clock::time_point temperature_read_;
    FrameWatch watch_;
    // The reconnects' state. Other threads read the counts under link_lock_ (shared); the
    // acquisition thread changes them, and the handle's connection, under it (unique).
    mutable std::shared_mutex link_lock_;
    bool live_ = true;                     // the handle is connected
    StreamTotals carried_;                 // the connections before the live one
    lunvex_exposure_config set_config_{};  // as the camera reported it once set
    std::atomic<uint64_t> reconnects_{0};
    std::atomic<uint64_t> missed_{0};
    std::atomic<uint64_t> away_ms_{0};
    // Frames taken, for the frames missed while away.
    uint64_t events_ = 0;
    Clock_time first_event_{};
    Clock_time last_event_{};
    bool away_ = false;  // since the camera went away, no frame event yet
    Clock_time away_deadline_{};
    double away_interval_s_ = 0;
    uint64_t broken_at_away_ = 0;
    // A streaming camera's frames follow one another at its own pace: a gap in their
    // timestamps is frames that never reached this host (a link gone for less than a wait).
    uint64_t gap_timestamp_ = 0;  // of the last frame taken on this connection; 0: none
    uint64_t gap_period_us_ = 0;  // the shortest interval seen; 0: none yet
    uint64_t gap_counted_ = 0;    // frames completed and broken when it was taken
    std::thread acquisition_;
    std::vector<std::thread> writers_;
};

}  // namespace lunvex::tool

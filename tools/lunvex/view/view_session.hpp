// The live view's camera side: the connection, the thread that takes the newest frame from the
// ring and makes its preview (off the library's pixel thread, reading the frame in place), the
// thread that reads temperature, cooler power, alarms and the stream's figures every second, the
// controls, tiles and saves. What it makes goes to every page through `publish`; a slow page
// never holds it up, as the server keeps only the newest unsent message of each.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

#include "camera_target.hpp"
#include "frame_files.hpp"
#include "frame_preview.hpp"
#include "view_recording.hpp"
#include "view_requests.hpp"

namespace lunvex::view {

// A control's outcome for the page: the camera's answer, or the error in words.
struct Answer {
    bool ok = false;
    std::string text;
};

// A frame read out of the ring: the pixels of a tile, or a whole frame for a save.
enum class ReadOutcome { Done, Gone };

class ViewSession {
public:
    using Publish = std::function<void(std::string message, bool binary)>;

    ViewSession(tool::Connected camera, tool::FrameMeta base, std::string save_dir,
                Publish publish);
    ~ViewSession();
    ViewSession(const ViewSession&) = delete;
    ViewSession& operator=(const ViewSession&) = delete;

    void start();
    void stop();

    Answer apply(const Control& control);
    // The settings, the newest readings and the view's own figures, as JSON.
    std::string state_json() const;
    // The tile's pixels, little-endian 16-bit, row after row; Gone when the frame it names
    // is no longer the newest or was overwritten meanwhile.
    ReadOutcome tile(const TileRequest& request, std::string& bytes) const;
    Answer save_frame();
    Answer record(uint32_t frames);
    void set_window(WindowSize size);

private:
    struct Newest {
        uint64_t number = 0;  // the view's count of previews made; 0 before the first
        int32_t slot = -1;
        uint64_t sequence = 0;
        uint64_t timestamp = 0;
    };

    void frame_loop();
    void telemetry_loop();
    bool run_once();
    using Clock = std::chrono::steady_clock;
    void take(const lunvex_frame_info& info, Clock::time_point announced);
    void publish_state();
    // view_away.cpp: a camera gone away is shown away, connected again with a growing pause,
    // its settings restored, and shown back. Called by the thread that notices the loss, and
    // by the telemetry thread, which rides it out.
    void lost(const std::string& why);
    void ride_out();
    bool reconnect_once(std::string& problem);
    std::string restore_settings();
    // The page's words for the camera away, and its part of the state (settings_lock_ held).
    std::string away_text() const;
    nlohmann::json away_json() const;
    // The figures of every connection of the view together, from the live one's `live`.
    lunvex_stream_statistics totals(const lunvex_stream_statistics& live) const;
    Answer change_speed(Speed speed);
    Answer settle_settings(const std::string& what, int32_t status);
    Answer apply_to_camera(const Control& control);
    // The newest frame's pixels in the ring, `which` telling which frame it was; nullptr when
    // its slot holds it no more. The caller checks slot_unchanged once it has read them.
    const uint16_t* newest_in_ring(Newest& which) const;
    // Copies the newest frame out of the ring; false when it went meanwhile.
    bool copy_newest(uint16_t* out, Newest& which) const;

    tool::Connected camera_;
    lunvex_camera* handle_;
    std::string save_dir_;
    Publish publish_;

    mutable std::mutex settings_lock_;  // guards the fields down to problem_
    tool::FrameMeta base_;
    Speed speed_ = Speed::Normal;
    uint32_t exposure_ms_ = 0;
    bool running_ = false;
    bool restart_ = true;  // the next frame needs a start (normal mode: every frame)
    bool cooling_on_ = false;
    int16_t set_point_c_ = 0;
    PreviewRequest request_;
    std::string problem_;  // the frame loop's last trouble, in words; empty when none
    lunvex_temp_power thermal_{};
    bool thermal_read_ = false;
    std::string alarms_ = "none";
    lunvex_stream_statistics stream_{};  // of every connection together (totals)
    lunvex_stream_statistics connection_start_{};
    lunvex_stream_statistics carried_{};  // of the connections before the live one
    // The camera gone away: the reason, since when, the attempts made and their last trouble.
    std::string away_reason_;
    Clock::time_point away_since_;
    unsigned attempts_ = 0;
    std::string away_last_;
    bool refused_ = false;  // another camera answered: no more attempts
    uint64_t reconnects_ = 0;
    double last_away_s_ = 0;  // the time the camera was away the last time
    // Set from the page, restored after a reconnect: a camera that restarted has forgotten them.
    std::optional<uint16_t> gain_set_;
    std::optional<uint16_t> offset_set_;
    uint64_t previews_ = 0;
    uint64_t overwritten_ = 0;  // frames overwritten while their preview was made
    double preview_ms_ = 0;     // the newest preview's time
    std::condition_variable wake_;

    // Every use of the handle holds link_ shared; the ride-out holds it exclusively while it
    // connects the handle anew, which no other call may meet. away_ keeps the others off it
    // meanwhile, so that they never queue for it.
    mutable std::shared_mutex link_;
    std::atomic<bool> away_{false};

    mutable std::mutex newest_lock_;  // guards newest_
    Newest newest_;

    Preview preview_;  // the frame thread's own, kept from frame to frame for its buffers
    double fps_ = 0;
    Recording recording_;
    std::atomic<bool> stopping_{false};
    std::thread frames_;
    std::thread telemetry_;
};

}  // namespace lunvex::view

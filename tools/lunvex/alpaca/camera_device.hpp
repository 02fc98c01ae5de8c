// One camera as an Alpaca camera device: its connection (made when a client asks, in the
// background, as the standard's connect is), the settings a client sets before an exposure
// (subframe, readout mode, start mode), the exposure state machine run by a thread of its own,
// the image of the last exposure, and the cooler with its ramp. Every member of the device API
// comes down to one of these calls; device_members.cpp maps names to them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "alpaca_protocol.hpp"
#include "camera_return.hpp"
#include "camera_target.hpp"

namespace lunvex::alpaca {

struct DeviceOptions {
    std::optional<double> pixel_size_um;   // the camera does not report it
    std::optional<double> ramp_c_per_min;  // the cooler's set point moves at this pace
    int cooling_power = 1;                 // the cooler-power setting, 1 to 8
};

// The standard's camera states.
enum class CameraState : int {
    Idle = 0,
    Waiting = 1,
    Exposing = 2,
    Reading = 3,
    Download = 4,
    Error = 5
};

// How the next exposure starts: at once, at a time of the host's clock, or on the trigger.
struct StartMode {
    enum class Kind { Now, Timed, Trigger } kind = Kind::Now;
    int64_t at_us = 0;  // for Timed
};

// The last exposure's image, row by row as the camera sent it, cut to its subframe.
struct Image {
    std::vector<uint16_t> pixels;
    uint32_t start_x = 0, start_y = 0, width = 0, height = 0;
};

class CameraDevice {
public:
    CameraDevice(uint32_t number, tool::CameraName name, std::string host_ip,
                 DeviceOptions options);
    ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    uint32_t number() const { return number_; }
    const tool::CameraName& camera_name() const { return name_; }
    const DeviceOptions& options() const { return options_; }

    // Connection. connect() and disconnect() return at once; connected() tells when done.
    Outcome connect();
    Outcome disconnect();
    Outcome connect_and_wait(bool on);  // the older `connected` PUT, which waits
    bool connected() const;
    bool connecting() const;
    // For a camera named by its address: connects once, reads the serial number (the
    // UniqueID's source) and disconnects. An empty text when done, else the problem.
    std::string identify();

    // What is known of the camera for the setup page and the management API.
    struct Identity {
        std::string camera_ip, host_ip;
        std::optional<uint64_t> serial;
        std::string state;  // "not connected", "connecting", "connected", "disconnecting"
    };
    Identity identity() const;

    // Settings kept here until an exposure uses them.
    Outcome subframe_value(char which) const;  // 'x' startx, 'y' starty, 'w' numx, 'h' numy
    Outcome set_subframe_value(char which, int32_t value);
    Outcome readout_mode() const;
    Outcome set_readout_mode(int32_t mode);
    Outcome set_start_mode(StartMode mode);

    // Settings of the camera itself.
    Outcome gain();
    Outcome set_gain(int32_t tenths_db);
    Outcome offset();
    Outcome set_offset(int32_t black_level);
    Outcome temperature(bool power);  // ccdtemperature, or coolerpower
    Outcome set_point() const;
    Outcome set_set_point(double celsius);
    Outcome cooler_on() const;
    Outcome set_cooler_on(bool on);

    // The exposure state machine.
    Outcome start_exposure(double seconds, bool light);
    Outcome abort_exposure();
    Outcome camera_state() const;
    Outcome image_ready() const;
    Outcome percent_completed() const;
    Outcome last_duration() const;
    Outcome last_start_time() const;
    // The image of the last exposure; an error outcome when there is none.
    Outcome image(std::shared_ptr<const Image>& out) const;
    nlohmann::json device_state();

    // The connected handle for a call, or an outcome saying why there is none. While the
    // camera is away, `state_only` lets the exposure's state through: a client learns so that
    // the exposure under way ended in the error state.
    std::optional<Outcome> not_connected(bool state_only = false) const;

private:
    void run_connect();
    void run_disconnect();
    void join_threads();
    void run_exposure(uint32_t exposure_ms, uint32_t speed, StartMode start);
    int32_t wait_for_frame(lunvex_frame_info& info, bool trigger);
    void take_frame(const lunvex_frame_info& info);
    void fail_exposure(const std::string& message, int32_t status);
    void run_ramp();
    Outcome camera_failed(const std::string& what, int32_t status) const;
    // camera_away.cpp: a camera gone silent is taken away, answered for as not connected and
    // connected again in the background with the capture's growing pause; its settings are
    // restored and it serves again, no restart. `why` is the silence met.
    void lost(const std::string& why);
    std::optional<Outcome> not_connected_locked(bool state_only) const;  // mutex_ held
    Outcome away_outcome() const;                                        // mutex_ held
    void ride_out();
    tool::Return reconnect_once(lunvex_camera* handle, const std::string& camera_ip,
                                const std::string& host_ip, uint64_t serial, std::string& problem);
    // Stops the ramp's thread, which holds the handle for as long as it runs.
    void stop_ramp();
    bool stopped_away() const;
    // Runs `call` with the connected handle, which no disconnect can take away meanwhile.
    // A call that met the camera's silence takes it away and answers as not connected.
    template <class Call>
    Outcome with_camera(Call&& call);

    const uint32_t number_;
    const tool::CameraName name_;
    const std::string host_ip_;
    const DeviceOptions options_;

    mutable std::mutex mutex_;  // guards every field below
    // The camera away (camera_away.cpp): since when and why; the thread that brings it back,
    // told to give up by a disconnect or the end.
    bool away_ = false;
    std::string away_reason_;
    std::chrono::steady_clock::time_point away_since_;
    std::thread away_thread_;
    bool away_stop_ = false;
    std::string away_last_;
    uint64_t reconnects_ = 0;
    // Set by a client, restored after a reconnect: a camera that restarted has forgotten them.
    std::optional<uint16_t> gain_set_;
    std::optional<uint16_t> offset_set_;
    std::optional<tool::Connected> camera_;
    std::optional<uint64_t> serial_;
    bool connecting_ = false;
    bool disconnecting_ = false;
    std::thread connect_thread_;
    std::string connect_problem_;
    uint32_t start_x_ = 0, start_y_ = 0, num_x_ = 0, num_y_ = 0;
    int32_t readout_mode_ = 0;
    StartMode start_mode_;
    // exposure
    CameraState state_ = CameraState::Idle;
    std::thread exposure_thread_;
    bool exposure_running_ = false;  // the thread has not ended yet
    bool aborted_ = false;
    std::chrono::steady_clock::time_point exposure_began_;
    uint32_t exposure_ms_ = 0;
    std::optional<std::chrono::steady_clock::time_point> exposure_starts_;  // timed: when
    std::string exposure_problem_;
    std::shared_ptr<const Image> image_;
    bool image_ready_ = false;
    std::optional<uint32_t> last_ms_;
    std::optional<int64_t> last_start_us_;
    std::thread stop_thread_;
    // cooling
    std::optional<int> set_point_;
    std::optional<int> applied_set_point_;
    bool cooler_on_ = false;
    std::thread ramp_thread_;
    std::mutex cooler_mutex_;  // taken before mutex_, by set_cooler_on only
    bool ramp_stop_ = false;
    std::condition_variable ramp_wake_;
    // the camera's settings are read whole and written back: one change at a time
    mutable std::mutex settings_mutex_;
    // held shared by every call on the handle, exclusively by the disconnect
    mutable std::shared_mutex handle_use_;
};

}  // namespace lunvex::alpaca

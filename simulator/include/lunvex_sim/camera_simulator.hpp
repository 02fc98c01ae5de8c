// A camera on the network, in software: it answers the command channel and streams frames on
// the pixel channel with the exact wire formats, and nothing else of the library is assumed.
// Tests drive it in-process (recorded requests, reply hook, fault plan, frames on demand);
// lunvex-camsim runs it as a program.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lunvex_sim/fault_plan.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "protocol/command_frame.hpp"

namespace lunvex::sim {

// A version as the camera reports it: major, minor, patch and 12 further bytes.
using VersionEntry = std::array<uint8_t, 15>;

struct SimulatorConfig {
    std::string camera_ip = "127.0.0.2";
    std::string host_ip = "127.0.0.1";  // the host the camera expects; frames go there
    // An extra local address for the "from a stranger" faults; empty when a test needs none.
    std::string stranger_ip;
    uint64_t serial_number = 610042;
    VersionEntry fpga_version{3, 2, 1, 'L', 'V', 'X', '-', 'F', 'P', 'G', 'A', 0, 0, 0, 0};
    VersionEntry firmware_version{2, 7, 4, 'L', 'V', 'X', '-', 'F', 'W', 0, 0, 0, 0, 0, 0};
    double link_gbps = 10.0;  // 0: unpaced, as fast as the machine sends
    double ambient_celsius = 22.0;
    double cooling_rate_c_per_s = 0.3;      // how fast the sensor temperature moves
    bool announce_at_start = true;          // one empty datagram to host:2138 at start and reboot
    unsigned reboot_ms = 2000;              // silent time of a reboot
    unsigned rebind_timeout_ms = 10000;     // how long a reboot retries an address not yet local
    unsigned firmware_steps_per_phase = 2;  // status polls for each of erase, write, verify
    SkyOptions sky;                         // the scene on the sensor (sky_model.hpp)
    // The EEPROM write's guard words; when set, a request with other words is refused.
    std::optional<uint32_t> eeprom_leading_guard;
    std::optional<uint32_t> eeprom_trailing_guard;
};

// One request datagram as it arrived on the command port.
struct RecordedRequest {
    std::vector<uint8_t> raw;
    bool well_formed = false;  // marker 2 and a length field that fits the datagram
    bool crc_ok = false;
    uint8_t sequence = 0;
    uint16_t group = 0;
    uint8_t command = 0;
    std::vector<uint8_t> payload;
    std::string sender_ip;
    uint16_t sender_port = 0;
    std::chrono::steady_clock::time_point arrival;
    uint64_t arrival_unix_us = 0;
};

enum class FrameOutcome {
    Complete,     // every datagram in order, unaltered
    Faulted,      // the stream faults of the plan changed it
    Interrupted,  // stop or reboot cut it short
};

struct SentFrame {
    uint64_t frame_number = 0;
    uint64_t timestamp = 0;  // frame_timestamp of its first datagram
    FrameOutcome outcome = FrameOutcome::Complete;
    std::chrono::steady_clock::time_point sent_at;  // when its last datagram went out
};

// Returning bytes sends them instead of the normal reply (and the request is not carried
// out); an empty vector sends nothing; an empty optional lets the camera answer normally.
// Called on the command thread for every request with a valid check value; the request's
// payload pointer is valid during the call only.
using ReplyHook =
    std::function<std::optional<std::vector<uint8_t>>(const protocol::ParsedRequest&)>;

struct ThermalReading {
    float temperature = 0;
    float power = 0;
};

// Datagrams the kernel refused to send (on either channel) since the start; the camera drops
// them and goes on, as a camera on a bad link would.
struct SendFailures {
    uint64_t count = 0;
    int last_error = 0;     // errno of the latest refusal
    size_t last_bytes = 0;  // UDP payload of the latest refused datagram
};

// Everything the camera holds, at one moment, for an operator to read.
struct CameraStatus {
    std::string camera_ip;         // served now
    std::string host_ip;           // frames go there
    std::string stored_camera_ip;  // the properties' addresses, served after a reboot
    std::string stored_host_ip;
    uint64_t serial_number = 0;
    bool up = false;
    unsigned reboots = 0;
    std::array<uint8_t, 13> exposure{};  // as (4, 3) answers it
    ThermalReading thermal;
    bool cooling = false;
    double set_point = 0;
    uint16_t cooling_option = 0;
    double ambient = 0;
    uint32_t alarms = 0;
    uint64_t camera_time_us = 0;
    size_t frames_sent = 0;
    bool silent = false;
    SendFailures send_failures;
};

class CameraSimulator {
public:
    explicit CameraSimulator(SimulatorConfig config = {});
    ~CameraSimulator();  // stops
    CameraSimulator(const CameraSimulator&) = delete;
    CameraSimulator& operator=(const CameraSimulator&) = delete;

    // Binds camera_ip:2140 and camera_ip:2137 (and the stranger, if any), starts the threads
    // and announces. 0, or a negated errno of the failed socket step; -114 when started; -22
    // for an address that is none or sky options out of range.
    int start();
    // Joins every thread; replies still waiting are dropped. Safe to call twice.
    void stop();
    bool running() const;
    const SimulatorConfig& config() const;

    // --- requests -------------------------------------------------------------------------
    std::vector<RecordedRequest> requests() const;
    void clear_requests();
    size_t request_count(uint16_t group, uint8_t command) const;
    // Waits until `count` requests (group, command) are recorded; false on time-out.
    bool wait_for_request(uint16_t group, uint8_t command, size_t count,
                          std::chrono::milliseconds timeout) const;

    // --- replies --------------------------------------------------------------------------
    void set_reply_hook(ReplyHook hook);  // an empty function removes it
    void set_silent(bool silent);         // answer nothing, record everything
    // The link gone: no pixel datagram leaves (a frame on its way ends at its next burst) while
    // the camera runs on and its frames are lost, as with a cable pulled.
    void set_unplugged(bool unplugged);
    // Sends bytes to the command endpoint of the last requester (host:2139 before any), from
    // the camera's command port or the stranger. 0 or a negated errno.
    int send_command_datagram(const std::vector<uint8_t>& bytes, bool from_stranger = false);

    // --- pixel stream ---------------------------------------------------------------------
    // Sends one frame now with the camera's current time as its timestamp; waits for a frame
    // already on its way. Nothing while the camera is down.
    std::optional<SentFrame> send_frame();
    // One datagram, byte for byte, to host:2138. 0 or a negated errno.
    int send_raw_pixel_datagram(const std::vector<uint8_t>& bytes, bool from_stranger = false);
    std::vector<SentFrame> sent_frames() const;
    bool wait_for_frames(size_t count, std::chrono::milliseconds timeout) const;

    // --- camera behaviour -----------------------------------------------------------------
    // Fires the trigger armed by (4, 5): one exposure. False when not armed.
    bool fire_trigger();
    void set_ambient(double celsius);
    void set_alarms(uint32_t word);
    void set_fault_plan(FaultPlan plan);
    void clear_fault_plan();
    FaultPlan fault_plan() const;
    CameraStatus status() const;
    SendFailures send_failures() const;
    uint64_t camera_time_us() const;
    ThermalReading thermal() const;
    // The 13 bytes that (4, 3) answers right now.
    std::array<uint8_t, 13> exposure_config() const;
    std::array<uint8_t, 87> properties_image() const;

    // --- reboot ---------------------------------------------------------------------------
    unsigned reboot_count() const;  // reboots completed (the camera answering again)
    // Waits until `count` reboots have completed; false on time-out.
    bool wait_for_reboots(unsigned count, std::chrono::milliseconds timeout) const;
    bool up() const;  // false while rebooting, and after a reboot that found no address
    std::string camera_ip() const;  // the address currently served
    std::string host_ip() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lunvex::sim
